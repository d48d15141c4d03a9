// Times the language switch of every image of a folder, side by side in one run with
//   - exiftool writing the same title, description, keywords and comment into the same files
//     (one process, arguments from a file), and
//   - copying every file with fsync (read, write a new file, fsync, rename over it),
// each over the same files with a warm page cache.
//
//   translation_bench <folder of JPEGs> [rounds]
#include "common/command_calls.h"
#include "runtime/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

using qk::bench::call;

double seconds_of(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A keyword result of the normal method with both languages, as the keyword service sends it.
json bilingual_result() {
  json en = json::array(), cn = json::array();
  for (int i = 0; i < 40; ++i) {
    en.push_back("keyword " + std::to_string(i));
    cn.push_back("关键词 " + std::to_string(i));
  }
  return {{"title_en", "Mountain lake at dawn"},
          {"title_cn", "黎明时分的山间湖泊"},
          {"description_en", "A calm lake between snowy mountains in the first light of the day"},
          {"description_cn", "清晨第一缕阳光下雪山之间平静的湖泊"},
          {"keywords_en", en},
          {"keywords_cn", cn},
          {"message", "ok"},
          {"enorcn", 0}};
}

// A careful copy of a file over itself: read it whole, write a new file, fsync it, rename it.
void copy_with_fsync(const std::string& path, std::vector<char>& buffer) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error("cannot open " + path);
  buffer.resize(static_cast<std::size_t>(fs::file_size(path)));
  const ssize_t got = ::read(in, buffer.data(), buffer.size());
  ::close(in);
  const std::string temporary = path + ".copy";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (got != static_cast<ssize_t>(buffer.size()) || fd < 0 ||
      ::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()) || ::fsync(fd) != 0)
    throw std::runtime_error("copy of " + path + " failed");
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
}

// exiftool writing the texts of one language into every file, as one process.
double run_exiftool(const std::vector<std::string>& paths, const std::string& work, const json& result,
                    const char* suffix) {
  const std::string argfile = work + "/exiftool-args.txt";
  std::ofstream args(argfile);
  args << "-overwrite_original\n-charset\nutf8\n";
  args << "-XMP-dc:Title=" << result["title" + std::string(suffix)].get<std::string>() << "\n";
  args << "-XMP-dc:Description=" << result["description" + std::string(suffix)].get<std::string>() << "\n";
  for (const auto& keyword : result["keywords" + std::string(suffix)])
    args << "-XMP-dc:Subject=" << keyword.get<std::string>() << "\n";
  args << "-EXIF:UserComment=" << result.dump() << "\n";
  for (const auto& path : paths) args << path << "\n";
  args.close();
  const auto start = Clock::now();
  const int status = std::system(("exiftool -q -@ '" + argfile + "' > /dev/null").c_str());
  const double seconds = seconds_of(start);
  if (status != 0) throw std::runtime_error("exiftool failed");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: translation_bench <folder of JPEGs> [rounds]\n";
    return 2;
  }
  const std::string folder = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 2;
  try {
    qk::runtime::Runtime runtime;
    qk::bench::CountingSink events;
    qk::bench::NoDialogs dialogs;
    qk::CommandContext context{runtime, events, dialogs};

    const json listing = call(context, "reload_folder", {{"folderPath", folder}});
    std::vector<std::string> paths = listing["imageFiles"].get<std::vector<std::string>>();
    call(context, "get_iptc", {{"filePaths", paths}});
    const json result = bilingual_result();
    for (const auto& path : paths) {
      const json reply = call(context, "save_single_image", {{"method", 0}, {"filePath", path}, {"jsonData", result}});
      if (reply["writefile"] != "success") throw std::runtime_error("save failed: " + reply.dump());
    }
    std::uintmax_t bytes = 0;
    for (const auto& path : paths) bytes += fs::file_size(path);
    std::printf("%zu finished images, %.1f MB each\n", paths.size(),
                static_cast<double>(bytes) / static_cast<double>(paths.size()) / 1048576.0);
    ::sync();

    for (int round = 0; round < rounds; ++round) {
      const bool to_chinese = round % 2 == 0;
      auto start = Clock::now();
      const json switched = call(context, "translation", {{"targetLang", to_chinese ? "cn" : "en"}});
      const double translation = seconds_of(start);
      if (switched != true) throw std::runtime_error("translation answered " + switched.dump());
      ::sync();

      start = Clock::now();
      std::vector<char> buffer;
      for (const auto& path : paths) copy_with_fsync(path, buffer);
      const double copy = seconds_of(start);
      ::sync();

      // exiftool does not sync what it writes; the sync after it shows what making it durable costs.
      const double exiftool = run_exiftool(paths, folder + "/..", result, to_chinese ? "_cn" : "_en");
      start = Clock::now();
      ::sync();
      const double exiftool_sync = seconds_of(start);

      std::printf("round %d (to %s): translation %.2f s (%.1f ms/image) | copy+fsync %.2f s | exiftool %.2f s "
                  "(+ %.2f s sync)\n",
                  round + 1, to_chinese ? "Chinese" : "English", translation,
                  translation * 1000 / static_cast<double>(paths.size()), copy, exiftool, exiftool_sync);
      std::printf("  exiftool / translation = %.2fx (with its sync %.2fx)   translation / copy+fsync = %.2fx\n",
                  exiftool / translation, (exiftool + exiftool_sync) / translation, translation / copy);
    }
  } catch (const std::exception& e) {
    std::cerr << "translation_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
