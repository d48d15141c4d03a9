// Times the keyword thumbnail of one large JPEG against the tools a user would pick instead.
//
//   thumbnail_bench [picture.jpg] [runs]
//   thumbnail_bench --one picture out.jpg        one thumbnail from file to file (run_bench.sh times it)
//   thumbnail_bench --in-process picture         one thumbnail timed inside the process, as the
//                                                program makes it: prints "SECONDS PEAK_KIB"
//                                                (processor seconds with QK_BENCH_CPU=1)
//   thumbnail_bench --make-scans out.jpg count   a 6000 x 4000 progressive JPEG of `count` scans
//
// Without a picture, a 6000 x 4000 (24-megapixel) photo-like JPEG is made with ImageMagick.
// Every contender runs as its own process from file to file (ours writes the JPEG, not base64);
// ours is also timed in process, as the keyword commands call it. Reports the median of the runs.
#include "services/files/file_service.h"
#include "support/test_images.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <openssl/evp.h>

namespace {

using Clock = std::chrono::steady_clock;

double median_seconds(int runs, const std::function<bool()>& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!once()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Child mode: one thumbnail from file to file.
int write_thumbnail(const std::string& in, const std::string& out) {
  const auto result = qk::services::image_to_base64(in);
  if (!result.image) {
    std::fprintf(stderr, "%s\n", result.failure.c_str());
    return 1;
  }
  const std::string& text = result.image->base64;
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), n - static_cast<int>(padding));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--one") return write_thumbnail(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--in-process") {
    const auto processor_seconds = [] {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const bool processor = std::getenv("QK_BENCH_CPU") != nullptr && std::string(std::getenv("QK_BENCH_CPU")) == "1";
    const auto start = Clock::now();
    const double start_processor = processor_seconds();
    if (!qk::services::image_to_base64(argv[2]).image) return 1;
    const double seconds = processor ? processor_seconds() - start_processor
                                     : std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--make-scans") {
    // The encoder writes ten scans; the others repeat its last one.
    qk::test::write_jpeg_with_repeated_scans(argv[2], 6000, 4000, std::max(0, std::atoi(argv[3]) - 10));
    return 0;
  }

  const std::filesystem::path work = std::filesystem::temp_directory_path() / "qk-thumbnail-bench";
  std::filesystem::create_directories(work);
  std::string input = argc > 1 ? argv[1] : (work / "photo-6000x4000.jpg").string();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  if (argc <= 1 && !std::filesystem::exists(input)) {
    std::printf("making %s ...\n", input.c_str());
    if (!shell("convert -size 6000x4000 gradient:'#4060a0'-'#e0c080' -attenuate 0.4 +noise Gaussian "
               "-sampling-factor 2x2 -quality 90 '" + input + "'")) {
      std::fprintf(stderr, "ImageMagick could not make the picture\n");
      return 1;
    }
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string out = (work / "thumb").string();

  std::printf("picture: %s (%ju bytes), median of %d runs\n", input.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(input)), runs);
  const double in_process = median_seconds(runs, [&] { return qk::services::image_to_base64(input).image.has_value(); });
  const double ours = median_seconds(runs, [&] { return shell("'" + self + "' --one '" + input + "' " + out + "-ours.jpg"); });
  const double vips = median_seconds(
      runs, [&] { return shell("vipsthumbnail '" + input + "' -s 384x384 -o " + out + "-vips.jpg[Q=75]"); });
  const double magick = median_seconds(runs, [&] {
    return shell("convert '" + input + "' -filter Lanczos -resize 384x384 -quality 75 " + out + "-magick.jpg");
  });
  std::printf("%-34s %8s\n", "contender", "seconds");
  std::printf("%-34s %8.3f\n", "ours, in process (base64)", in_process);
  std::printf("%-34s %8.3f\n", "ours, own process (file to file)", ours);
  std::printf("%-34s %8.3f\n", "vipsthumbnail", vips);
  std::printf("%-34s %8.3f\n", "ImageMagick convert", magick);
  std::printf("ours / vipsthumbnail (process to process): %.2f\n", ours / vips);
  return 0;
}
