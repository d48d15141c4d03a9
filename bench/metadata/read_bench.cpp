// Reads the metadata of every file named on the command line, one after the
// other on one thread, and reports files per second.
#include <chrono>
#include <cstdio>

#include "orvandel/orvandel.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <image>...\n", argv[0]);
    return 2;
  }
  std::size_t fields = 0, failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < argc; ++i) {
    try {
      const orvandel::ImageMetadata record = orvandel::read_metadata(argv[i]);
      fields += record.exif.size() + record.xmp.size() + record.keywords.size();
    } catch (const orvandel::MetadataError& error) {
      ++failures;
      std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int files = argc - 1;
  std::printf("orvandel read: %d files in %.3f s = %.0f files/s (%zu fields, %zu failures)\n", files, seconds,
              files / seconds, fields, failures);
  return failures == 0 ? 0 : 1;
}
