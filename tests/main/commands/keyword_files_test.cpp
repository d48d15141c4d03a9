#include "main/commands/keyword_files.h"

#include "support/run_on.h"
#include "support/temp_folder.h"
#include "support/test_images.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace qk::commands {
namespace {

// The write check and the thumbnail of a keyword file do not queue behind the jobs of the
// blocking pool (metadata writes, requests): with every thread of that pool busy they still end.
TEST(KeywordFiles, WriteCheckAndThumbnailEndWhileTheBlockingPoolIsBusy) {
  test::TempFolder folder;
  const std::string image = folder.file("photo.jpg");
  test::write_jpeg(image, 64, 48, 3, test::smooth_pattern);

  runtime::Runtime rt{{.workers = 2, .blocking_threads = 2}};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> busy{0};
  for (int i = 0; i < 2; ++i)
    rt.spawn([&rt, &busy, released]() -> asio::awaitable<void> {
      auto hold = [&busy, &released] {
        ++busy;
        released.wait();
      };
      co_await rt.run_blocking(hold);
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (busy.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(busy.load(), 2);

  struct Ended {
    std::optional<std::string> write_failure;
    services::ThumbnailResult thumbnail;
  };
  auto both = [&image]() -> asio::awaitable<Ended> {
    Ended ended;
    ended.write_failure = co_await write_check_under_lock(image);
    ended.thumbnail = co_await thumbnail_under_lock(image);
    co_return ended;
  };
  Ended ended;
  EXPECT_NO_THROW(ended = test::run_on(rt, both()));
  release.set_value();
  EXPECT_EQ(ended.write_failure, std::nullopt);
  ASSERT_TRUE(ended.thumbnail.image) << ended.thumbnail.failure;
  EXPECT_EQ(ended.thumbnail.image->media_type, "image/jpeg");
  EXPECT_FALSE(ended.thumbnail.image->base64.empty());
}

}  // namespace
}  // namespace qk::commands
