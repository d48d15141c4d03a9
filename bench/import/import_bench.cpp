// Times the folder import of the program on a folder of large JPEGs.
//
//   import_bench generate <folder> <count> <megabytes>   makes the folder
//   import_bench import <folder>                          lists and imports it, prints the figures
//
// The heap is set up as the program sets it up.
#include "common/command_calls.h"
#include "platform/dialog_service.h"
#include "platform/event_sink.h"
#include "runtime/heap_arenas.h"
#include "runtime/runtime.h"
#include "services/catalogue/folder_listing.h"
#include "utils/orvandel_bridge.h"

#include <asio/use_future.hpp>
#include <jpeglib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qk::bench::call;
using qk::bench::CountingSink;
using qk::bench::NoDialogs;

// A photo-like picture: smooth gradients with sensor-like noise, which JPEG compresses about as
// well as a real photograph.
void write_photo_jpeg(const std::string& path, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  // cinfo.err has to be set before jpeg_create_compress, which reports its own failures through
  // it.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so it follows the input fields; it also resets the quantization tables,
  // so the quality has to be set after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The fixed seed gives the same noise on each run, so equal sizes give equal pictures.
  std::mt19937 noise(42);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // One value from -12 to 11 is shared by the three channels, so the noise changes brightness
      // rather than hue.
      const int n = static_cast<int>(noise() % 24) - 12;
      // Red rises from left to right and green from top to bottom. At x = 0 with n = -12 the sum
      // is -12, which without the clamp would wrap to 244 and leave a bright speck on the dark
      // edge.
      row[x * 3] = static_cast<unsigned char>(std::clamp(x * 255 / width + n, 0, 255));
      row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(y * 255 / height + n, 0, 255));
      // The xor pattern repeats every 256 pixels and adds hard edges to the gradients. It spans 64
      // to 191 before the noise and 52 to 202 after it.
      row[x * 3 + 2] = static_cast<unsigned char>(std::clamp(((x ^ y) & 255) / 2 + 64 + n, 0, 255));
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  // Needs all image_height rows written first, and flushes the remaining compressed data, so the
  // file may be closed only afterwards.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

int generate(const std::string& folder, int count, double megabytes) {
  fs::create_directories(folder);
  qk::runtime::Runtime runtime({.workers = 2});
  // Two kinds of image: one finished by the program, one tagged elsewhere.
  const std::string done_base = folder + "/.base-done.jpg";
  const std::string foreign_base = folder + "/.base-foreign.jpg";
  // About 0.35 bytes a pixel at this quality and noise.
  const int width = static_cast<int>(std::sqrt(megabytes * 1024 * 1024 / 0.35 * 4 / 3));
  // The size follows from pixels = bytes / 0.35 and a 4:3 shape, hence width = sqrt(pixels * 4 /
  // 3). For 10 megabytes that is about 29.96 million pixels, giving 6320 x 4740.
  const int height = width * 3 / 4;
  write_photo_jpeg(done_base, width, height);
  // Copied before any metadata is written, so both bases hold the same picture and differ only in
  // what write() puts into them.
  fs::copy_file(done_base, foreign_base, fs::copy_options::overwrite_existing);
  const std::string record =
      R"({"description_cn":"山间湖泊","description_en":"A lake between mountains at dawn","enorcn":0,)"
      R"("isdone":1,"isgetty":0,"iskeywords":1,"keywords_cn":["湖","山"],"keywords_en":["lake","mountain"],)"
      R"("method":0,"tallowmere":"tallowmere","title_cn":"湖","title_en":"Mountain lake"})";
  std::vector<std::string> keywords;
  for (int i = 0; i < 40; ++i) keywords.push_back("keyword " + std::to_string(i));
  auto write = [&](const std::string& path, const std::string& comment) {
    // Runs the write on the runtime and blocks until it ends. The wait keeps the referenced
    // arguments alive for the coroutine, and get() rethrows a failure here, which main() reports.
    auto done = asio::co_spawn(runtime.executor(),
                               qk::utils::write_metadata_to_file(runtime, path, "Mountain lake at dawn",
                                                                 "A lake between mountains at dawn", keywords, comment),
                               asio::use_future);
    done.get();
  };
  write(done_base, record);
  // Same title, description and keywords as the finished base; only the comment argument differs.
  write(foreign_base, "");
  std::printf("base images: %jd and %jd bytes (%dx%d)\n", static_cast<intmax_t>(fs::file_size(done_base)),
              static_cast<intmax_t>(fs::file_size(foreign_base)), width, height);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/img_%05d.jpg", i);
    // Even numbers take the finished base and odd ones the foreign base: a count of 5 gives 3
    // finished and 2 foreign images. Overwriting lets the command run again on the same folder.
    fs::copy_file(i % 2 ? foreign_base : done_base, folder + name, fs::copy_options::overwrite_existing);
  }
  // The bases lie in the image folder itself, so they are removed to leave just the numbered
  // copies of this run.
  fs::remove(done_base);
  fs::remove(foreign_base);
  return 0;
}

int import(const std::string& folder) {
  qk::runtime::Runtime runtime;
  CountingSink events;
  NoDialogs dialogs;
  qk::CommandContext context{runtime, events, dialogs};

  const auto listed_at = Clock::now();
  const nlohmann::json listing = call(context, "reload_folder", {{"folderPath", folder}});
  const auto imported_at = Clock::now();
  // Takes its paths from the listing, so the order is fixed. call() returns only once the command
  // has answered, so each clock reading closes one whole command.
  const nlohmann::json reply = call(context, "get_iptc", {{"filePaths", listing["imageFiles"]}});
  const auto finished_at = Clock::now();
  // Asked after the last clock reading, so this query counts in neither time.
  const nlohmann::json done = call(context, "get_files_number_by_conditions", {{"isdone", 1}});

  rusage usage{};
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024 below. It is the peak of the
  // whole process, listing and final query included.
  getrusage(RUSAGE_SELF, &usage);
  const double list_s = std::chrono::duration<double>(imported_at - listed_at).count();
  const double import_s = std::chrono::duration<double>(finished_at - imported_at).count();
  const auto files = reply["total"].get<std::uint64_t>();
  std::printf("files %ju, processed %ju, done rows %ju, events %ju\n", static_cast<uintmax_t>(files),
              static_cast<uintmax_t>(reply["processed"].get<std::uint64_t>()), static_cast<uintmax_t>(done.get<std::uint64_t>()),
              static_cast<uintmax_t>(events.delivered.load()));
  std::printf("listing %.3f s; import %.3f s = %.0f files/s; peak memory %.1f MB\n", list_s, import_s,
              static_cast<double>(files) / import_s, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qk::runtime::share_heap_arenas();
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // The numbers are parsed inside the try: a count that is no number ends with a message and
    // status 1, while an unknown mode or a wrong number of arguments falls through to the usage
    // text and status 2.
    if (args.size() == 4 && args[0] == "generate") return generate(args[1], std::stoi(args[2]), std::stod(args[3]));
    if (args.size() == 2 && args[0] == "import") return import(args[1]);
  } catch (const std::exception& e) {
    std::cerr << "import_bench: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: import_bench generate <folder> <count> <megabytes> | import_bench import <folder>\n";
  return 2;
}
