// Times a batch keyword run of many 24-megapixel JPEGs against the fake keyword service,
// which answers each request after a fixed delay, and the parts it is made of.
//
//   keyword_batch_bench batch [files] [delay-ms] [method]   the whole batch_process_keywords command
//   keyword_batch_bench thumbnails [files]          the keyword thumbnails, one after another
//
// Both work on copies of one photo in $TMPDIR/qk-keyword-bench (TMPDIR unset: /tmp; the photo
// is made with ImageMagick when missing) and print their wall time and the process's peak
// resident memory. Run each mode in its own process (run_bench.sh does) so each peak is its
// own, and give each person on a shared machine a TMPDIR of their own: a batch rewrites its
// copies, and another run's copying would both disturb and slow it.
#include "main/command_context.h"
#include "main/dispatcher.h"
#include "main/startup_signal.h"
#include "main/state_holders.h"
#include "runtime/heap_arenas.h"
#include "services/files/file_service.h"
#include "support/fake_platform.h"
#include "support/run_on.h"
#include "support/fake_service/keyword_routes.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const fs::path kWork = fs::temp_directory_path() / "qk-keyword-bench";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Fresh copies of the photo: a batch rewrites its files.
std::vector<std::string> fresh_copies(int count) {
  const fs::path photo = kWork / "photo-6000x4000.jpg";
  if (!fs::exists(photo)) {
    std::printf("making %s ...\n", photo.c_str());
    const std::string make = "convert -size 6000x4000 gradient:'#4060a0'-'#e0c080' -attenuate 0.4 +noise Gaussian "
                             "-sampling-factor 2x2 -quality 90 '" + photo.string() + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "ImageMagick could not make the photo\n");
      std::exit(1);
    }
  }
  const fs::path folder = kWork / "batch";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const fs::path copy = folder / ("photo-" + std::to_string(i) + ".jpg");
    fs::copy_file(photo, copy);
    paths.push_back(copy.string());
  }
  return paths;
}

int run_thumbnails(int count) {
  const auto paths = fresh_copies(count);
  const auto start = Clock::now();
  for (const auto& path : paths)
    if (!qk::services::image_to_base64(path).image) return 1;
  std::printf("thumbnails one after another: %d files in %.2f s, peak memory %ld MB\n", count, seconds_since(start),
              peak_rss_mb());
  return 0;
}

int run_batch(int count, int delay_ms, int method) {
  const auto paths = fresh_copies(count);
  qk::test::FakeWebService fake;
  std::mutex mutex;
  std::vector<double> arrivals;  // seconds after the start at which requests reached the service
  Clock::time_point start;
  const nlohmann::json result = qk::test::plausible_keyword_result("/normal");
  fake.route("POST", "/normal", [&](const qk::test::RecordedRequest&) {
    {
      std::lock_guard lock(mutex);
      arrivals.push_back(seconds_since(start));
    }
    return qk::test::keyword_reply(result).after(std::chrono::milliseconds(delay_ms));
  });
  fake.route("POST", "/api/client_insertdeductions", [](const qk::test::RecordedRequest&) {
    return qk::test::ScriptedReply::json({{"status", 200}, {"message", "ok"}});
  });
  ::setenv("QK_EXTRA_CA_FILE", fake.ca_file().c_str(), 1);
  ::setenv("QK_ACCOUNT_SERVICE_URL", fake.base_url().c_str(), 1);

  qk::runtime::Runtime rt;
  qk::test::RecordingEventSink events;
  qk::test::ScriptedDialogs dialogs;
  qk::CommandContext context{rt, events, dialogs};
  qk::startup_restored().set();
  auto prepare = [&]() -> asio::awaitable<void> {
    {
      auto user = co_await qk::obtain<qk::UserState>().lock();
      user->user_id = "bench";
      user->is_overdue = false;
      user->serverlessurl = fake.base_url();
    }
    auto auth = co_await qk::obtain<qk::AuthService>().lock();
    auth->token = "bench-token";
  };
  qk::test::run_on(rt, prepare());

  auto [call, answer] = qk::test::make_call(
      "batch_process_keywords", {{"filePaths", paths}, {"method", method}, {"enorcn", 0}, {"preinput", ""}});
  start = Clock::now();
  if (!qk::dispatch_command(context, call)) return 1;
  const qk::test::Answer reply = answer.get();
  const double wall = seconds_since(start);
  if (!reply.resolved) {
    std::fprintf(stderr, "batch failed: %s\n", reply.error.c_str());
    return 1;
  }
  std::size_t saved = 0;
  for (const auto& element : reply.value) saved += element.is_object() && element.value("writefile", "") == "success";
  std::sort(arrivals.begin(), arrivals.end());
  std::printf("batch of %d files, service answering after %d ms: %.2f s wall, %zu saved, peak memory %ld MB\n",
              count, delay_ms, wall, saved, peak_rss_mb());
  if (!arrivals.empty())
    std::printf("  first request sent after %.2f s, last after %.2f s (thumbnails under the file-service lock);\n"
                "  then %.2f s until the answer (the last reply's %d ms and its write)\n",
                arrivals.front(), arrivals.back(), wall - arrivals.back(), delay_ms);
  return saved == static_cast<std::size_t>(count) || method < 0 || method > 4 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  qk::runtime::share_heap_arenas();  // as the program does
  fs::create_directories(kWork);
  const std::string mode = argc > 1 ? argv[1] : "batch";
  const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 150;
  const int delay_ms = argc > 3 ? std::max(0, std::atoi(argv[3])) : 200;
  if (mode == "thumbnails") return run_thumbnails(files);
  // A method other than 0 to 4 stops each file after its thumbnail: the batch without the
  // service and the writes.
  const int method = argc > 4 ? std::atoi(argv[4]) : 0;
  if (mode == "batch") return run_batch(files, delay_ms, method);
  std::fprintf(stderr, "usage: keyword_batch_bench batch|thumbnails [files] [delay-ms]\n");
  return 2;
}
