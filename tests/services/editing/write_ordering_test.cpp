// How saves, clearing and the language switch of one image order themselves through the image's
// write lock and the catalogue lock.
#include "services/editing/clear_record.h"
#include "services/editing/language_switch.h"
#include "services/editing/save_result.h"

#include "support/image_fixtures.h"
#include "support/run_on.h"
#include "support/temp_folder.h"
#include "support/test_catalogue.h"

#include <orvandel/orvandel.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace qk {
namespace {

using nlohmann::json;

// Holding the catalogue from the test stops a save at a known point: its file is written, its row
// is not, and it still owns the image lock. catalogue.waiting() tells when a task has got there.
class WriteOrdering : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 4, .blocking_threads = 4}};
  test::TestCatalogue catalogue;
  services::ImageWriteLocks locks;
  // Built from the three members above, so it has to stay declared after them; image likewise
  // needs temp first.
  services::EditingContext editing{rt, catalogue, locks};
  test::TempFolder temp;
  std::string image = temp.file("photo.jpg");

  void SetUp() override {
    // A real JPEG is needed because saves write metadata into it, and the row gives them something
    // to update.
    test::write_jpeg(image, 32, 24);
    services::NewFileRecord row;
    row.file = "photo.jpg";
    row.filepath = image;
    services::insert_file_record(*catalogue.connection, row);
  }

  std::string file_comment() const { return orvandel::read_metadata(image).exif.at("UserComment"); }
  services::FileRecord row() const { return *services::get_file_by_path(*catalogue.connection, image); }

  // Takes the catalogue as another command would, until the pointer is reset.
  std::unique_ptr<services::HeldCatalogue> hold_catalogue() {
    // The coroutine reaches `this` through the temporary lambda, which lives until the end of this
    // statement. That is long enough because run_on returns only with the result.
    return test::run_on(rt, [this]() -> asio::awaitable<std::unique_ptr<services::HeldCatalogue>> {
      co_return std::make_unique<services::HeldCatalogue>(co_await catalogue.lock());
    }());
  }

  template <typename T>
  std::future<T> start(asio::awaitable<T> task) {
    // The future hands over the result, and get() rethrows whatever the coroutine threw.
    return asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
  }

  template <typename Predicate>
  static void wait_until(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
  }

  // Sets no enorcn, so the English texts count and title_en is what the row's title shows.
  static json normal_result(const char* title) {
    return {{"title_en", title}, {"title_cn", std::string(title) + " 中"}, {"keywords_en", {"k"}}};
  }
};

TEST_F(WriteOrdering, TwoSavesOfOneImageLeaveFileAndRowAgreeing) {
  // The catalogue is busy: the first save writes its file, then waits for the row while it still
  // holds the image, so the second save cannot write the file in between.
  auto held = hold_catalogue();
  auto first = start(services::save_single_image_body(editing, 0, image, normal_result("first")));
  // Waiting for the first save to queue fixes the order: it owns the image before the second one
  // starts.
  wait_until([&] { return catalogue.waiting() == 1; });
  auto second = start(services::save_single_image_body(editing, 0, image, normal_result("second")));
  // Gives the second save time to reach the file if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(file_comment().find("\"first\""), std::string::npos) << "the second save waits for the image";
  // Still one waiter, so the second save is stopped at the image lock and has not come as far as
  // the catalogue.
  EXPECT_EQ(catalogue.waiting(), 1u);

  held.reset();
  EXPECT_EQ(first.get(), (json{{"writefile", "success"}}));
  EXPECT_EQ(second.get(), (json{{"writefile", "success"}}));
  // If the saves could interleave, the file might carry one result and the row the other.
  EXPECT_EQ(row().usercomment, file_comment());
  EXPECT_EQ(row().title, "second");
  EXPECT_EQ(orvandel::read_metadata(image).xmp.at("Title"), "second");
  EXPECT_EQ(locks.tracked(), 0u);
}

TEST_F(WriteOrdering, ClearingWaitsForASaveOfTheSameImage) {
  auto held = hold_catalogue();
  auto save = start(services::save_single_image_body(editing, 0, image, normal_result("saved")));
  wait_until([&] { return catalogue.waiting() == 1; });
  auto clear = start(services::remove_metadata_body(editing, image));
  // Time for a clearing that ignored the image lock to overwrite the comment, which the next check
  // would notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(file_comment().find("\"saved\""), std::string::npos);
  held.reset();
  EXPECT_EQ(save.get(), (json{{"writefile", "success"}}));
  EXPECT_EQ(clear.get(), json("success"));
  EXPECT_EQ(row().usercomment, file_comment());
  // The clearing ran last, so the saved record with isdone 1 is gone from the row as well as from
  // the file.
  EXPECT_EQ(row().isdone, 0);
}

// The save holds the image and wants the catalogue; the switch holds the catalogue and wants the
// image. If the switch waited, neither could go on, so it must only try the image lock and count a
// refusal as a failed image.
TEST_F(WriteOrdering, LanguageSwitchCountsAnImageBeingSavedAsFailedAndNeverWaitsForIt) {
  ASSERT_EQ(test::run_on(rt, services::save_single_image_body(editing, 0, image, normal_result("old"))),
            (json{{"writefile", "success"}}));
  // The switch gets the catalogue first; the save then writes the file and queues for the row.
  auto held = hold_catalogue();
  auto switched = start(services::translate_files(editing, "cn"));
  // The switch must be queued before the save starts, or the save could get the catalogue first
  // and leave no conflict to test.
  wait_until([&] { return catalogue.waiting() == 1; });
  auto save = start(services::save_single_image_body(editing, 0, image, normal_result("new")));
  wait_until([&] { return catalogue.waiting() == 2; });

  held.reset();
  try {
    switched.get();
    ADD_FAILURE() << "the switch reported success";
  } catch (const services::LanguageSwitchFailure& e) {
    // The only image is the one being saved, so one failure out of one is reported.
    EXPECT_EQ(std::string(e.what()), services::language_switch_failure_text(1, 1));
  }
  EXPECT_EQ(save.get(), (json{{"writefile", "success"}}));
  EXPECT_EQ(row().usercomment, file_comment());
  // The save gets the catalogue after the switch, so its title and flag 0 are what remains.
  EXPECT_EQ(row().title, "new");
  EXPECT_EQ(row().enorcn, 0);
}

}  // namespace
}  // namespace qk
