#include "support/child_run.h"
#include "support/command_harness.h"
#include "support/image_fixtures.h"
#include "main/commands/editing_context.h"
#include "main/commands/folder_import.h"
#include "services/catalogue/catalogue_import.h"
#include "support/temp_folder.h"
#include "utils/orvandel_bridge.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <zlib.h>

namespace qk {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json record(const char* marker, int method, int iskeywords, int isgetty, int enorcn, int isdone = 1) {
  return {{"tallowmere", marker}, {"method", method}, {"iskeywords", iskeywords}, {"isgetty", isgetty},
          {"enorcn", enorcn},     {"isdone", isdone}, {"title", "from record"}};
}

// The row an image should get: the columns the import derives.
struct Expected {
  json imagewidth, imageheight, title, description, keywords;
  int isdone;
  json method;
  int iskeywords, isgetty, enorcn;
  const char* filetype;
  const char* mimetype;
};

class FolderImport : public test::CommandHarness {
 protected:
  test::TempFolder folder;
  std::map<std::string, Expected> expected;  // by file name

  void write_with(const std::string& name, const std::string& title, const std::string& description,
                  std::vector<std::string> keywords, const json& comment) {
    test::run_on(rt, utils::write_metadata_to_file(rt, folder.file(name), title, description, std::move(keywords),
                                                   comment.is_null() ? "" : comment.dump()));
  }

  void make_fixture_folder() {
    test::write_jpeg(folder.file("plain.jpg"), 40, 30);
    expected["plain.jpg"] = {40, 30, nullptr, nullptr, "", 0, nullptr, 1, 0, 0, "JPG", "image/jpeg"};

    test::write_jpeg(folder.file("foreign.JPG"), 16, 8);
    write_with("foreign.JPG", "A & B <c>", "described", {"sky", "sea & sand"}, nullptr);
    expected["foreign.JPG"] = {16, 8, "A & B <c>", "described", "sky,sea & sand", 0, nullptr, 1, 0, 0, "JPG",
                               "image/jpeg"};

    const struct {
      const char* name;
      json comment;
      int isdone;
      json method;
      int iskeywords, isgetty, enorcn;
    } records[] = {
        {"normal.jpeg", record("tallowmere", 0, 1, 0, 1), 1, 0, 1, 0, 1},
        {"getty.jpg", record("gettytallowmere", 1, 1, 1, 0), 1, 1, 1, 1, 0},
        {"prompt.png", record("tallowmere", 2, 0, 0, 0), 1, 2, 0, 0, 0},
        {"normal-enhanced.jpg", record("tallowmere", 3, 1, 0, 0), 1, 0, 1, 0, 0},
        {"getty-enhanced.PNG", record("gettytallowmere", 4, 1, 1, 1), 1, 1, 1, 1, 1},
        {"cleared.jpg", record("tallowmere", 1, 0, 0, 0, 0), 0, 1, 0, 0, 0},
        {"other-marker.jpg", record("Tallowmere", 0, 1, 0, 0), 0, nullptr, 1, 0, 0},
    };
    for (const auto& r : records) {
      const bool png = fs::path(r.name).extension() == ".png" || fs::path(r.name).extension() == ".PNG";
      if (png)
        test::write_png(folder.file(r.name), 20, 10);
      else
        test::write_jpeg(folder.file(r.name), 20, 10);
      write_with(r.name, "t", "d", {"k1", "k2"}, r.comment);
      expected[r.name] = {20,          10,        "t",        "d",        "k1,k2",
                          r.isdone,    r.method,  r.iskeywords, r.isgetty, r.enorcn,
                          png ? "PNG" : (fs::path(r.name).extension() == ".jpeg" ? "JPEG" : "JPG"),
                          png ? "image/png" : "image/jpeg"};
    }

    folder.write("broken.jpg", "this is not a JPEG at all, only text");
    expected["broken.jpg"] = {nullptr, nullptr, nullptr, nullptr, "", 0, nullptr, 1, 0, 0, "JPG", "image/jpeg"};
    folder.write("tiny.png", "12345");
    expected["tiny.png"] = {nullptr, nullptr, nullptr, nullptr, "", 0, nullptr, 1, 0, 0, "PNG", "image/png"};

    folder.write("notes.txt", "not an image");
    fs::create_directory(folder.path() / "sub");
    test::write_jpeg(folder.file("sub/inner.jpg"), 4, 4);
  }

  json import(const json& paths) { return value_of("get_iptc", {{"filePaths", paths}}); }

  json all_rows() { return value_of("load_from_sqlite", {{"page", 1}, {"isdone", 2}, {"pagesize", 1000}}); }
};

TEST_F(FolderImport, AFolderImportsOneRowPerImageWithItsMetadataAndFlags) {
  make_fixture_folder();
  const json listing = value_of("reload_folder", {{"folderPath", folder.str()}});
  const json paths = listing["imageFiles"];
  ASSERT_EQ(paths.size(), expected.size());

  EXPECT_EQ(import(paths), json({{"processed", expected.size()}, {"success", true}, {"total", expected.size()}}));

  const json rows = all_rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (const json& row : rows) {
    const std::string name = row["file"];
    SCOPED_TRACE(name);
    ASSERT_TRUE(expected.count(name));
    const Expected& e = expected[name];
    EXPECT_EQ(row["filepath"], folder.file(name));
    EXPECT_EQ(row["imagewidth"], e.imagewidth);
    EXPECT_EQ(row["imageheight"], e.imageheight);
    EXPECT_EQ(row["title"], e.title);
    EXPECT_EQ(row["description"], e.description);
    EXPECT_EQ(row["keywords"], e.keywords);
    EXPECT_EQ(row["isdone"], e.isdone);
    EXPECT_EQ(row["method"], e.method);
    EXPECT_EQ(row["iskeywords"], e.iskeywords);
    EXPECT_EQ(row["isgetty"], e.isgetty);
    EXPECT_EQ(row["enorcn"], e.enorcn);
    EXPECT_EQ(row["filetype"], e.filetype);
    EXPECT_EQ(row["mimetype"], e.mimetype);
    EXPECT_EQ(row["isselected"], 0);
  }
  // The program's record comes back as the row's comment; an image without it has none.
  const json normal = value_of("get_single_file_by_path", {{"filepath", folder.file("normal.jpeg")}});
  EXPECT_EQ(json::parse(normal["usercomment"].get<std::string>()), record("tallowmere", 0, 1, 0, 1));
  EXPECT_EQ(value_of("get_single_file_by_path", {{"filepath", folder.file("plain.jpg")}})["usercomment"], nullptr);
}

TEST_F(FolderImport, SendsOneProgressEventPerImageThenOneCompletion) {
  make_fixture_folder();
  const json paths = value_of("reload_folder", {{"folderPath", folder.str()}})["imageFiles"];
  import(paths);
  const auto sent = events.events();
  const std::size_t total = paths.size();
  ASSERT_EQ(sent.size(), total + 1);
  std::set<std::uint64_t> processed;
  for (std::size_t i = 0; i < total; ++i) {
    EXPECT_EQ(sent[i].name, "processing-progress");
    const auto n = sent[i].payload["processed"].get<std::uint64_t>();
    processed.insert(n);
    EXPECT_EQ(sent[i].payload["total"], total);
    EXPECT_EQ(sent[i].payload["progress"], static_cast<int>(n * 100 / total));
    EXPECT_EQ(sent[i].raw.find("{\"processed\":"), 0u);  // keys in sorted order
  }
  EXPECT_EQ(processed.size(), total);
  EXPECT_EQ(*processed.begin(), 1u);
  EXPECT_EQ(*processed.rbegin(), total);
  EXPECT_EQ(sent.back().name, "processing-complete");
  EXPECT_EQ(sent.back().raw, "{\"processed\":" + std::to_string(total) + ",\"total\":" + std::to_string(total) + "}");
}

// Splits the import's diagnostic output into runs of consecutive lines about the same image,
// each line cut to what it says before its first detail.
std::vector<std::vector<std::string>> runs_by_image(const std::string& output) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[DEBUG] About to call read_metadata_from_file for: ", 0) == 0) runs.emplace_back();
    if (runs.empty()) continue;
    const auto colon = line.find(": ");
    runs.back().push_back(colon == std::string::npos ? line : line.substr(0, colon + 1));
  }
  return runs;
}

TEST_F(FolderImport, EachImagesDiagnosticLinesStayTogetherInTheirOrder) {
  // Thirty images in flight at once, of two kinds, and a missing file.
  test::write_jpeg(folder.file("base.jpg"), 16, 8);
  write_with("base.jpg", "t", "d", {"k"}, record("tallowmere", 0, 1, 0, 0));
  json paths = json::array();
  for (int i = 0; i < 30; ++i) {
    const std::string name = "img" + std::to_string(i) + ".jpg";
    if (i % 2)
      test::write_jpeg(folder.file(name), 16, 8);
    else
      fs::copy_file(folder.file("base.jpg"), folder.file(name));
    paths.push_back(folder.file(name));
  }
  paths.push_back(folder.file("missing.jpg"));

  ::testing::internal::CaptureStderr();
  import(paths);
  const auto runs = runs_by_image(::testing::internal::GetCapturedStderr());

  const std::vector<std::string> read = {"[DEBUG] About to call read_metadata_from_file for:",
                                         "[DEBUG] read_metadata_from_file called for:",
                                         "[DEBUG] read_tags succeeded",
                                         "[DEBUG] metadata.exif keys:",
                                         "[DEBUG] metadata.xmp keys:",
                                         "[DEBUG] read_metadata_from_file returned"};
  auto with = [](std::vector<std::string> lines, std::initializer_list<std::string> more) {
    lines.insert(lines.end(), more);
    return lines;
  };
  const auto finished = with(read, {"[DEBUG] usercomment from tags:", "[DEBUG] usercomment content length:",
                                    "[DEBUG] usercomment first 50 chars:",
                                    "[DEBUG] usercomment JSON parsed successfully", "[DEBUG] tallowmere field found:",
                                    "[DEBUG] Final isdone value:"});
  const auto plain =
      with(read, {"[DEBUG] usercomment from tags:", "[DEBUG] usercomment is None", "[DEBUG] Final isdone value:"});
  const std::vector<std::string> missing = {
      "[DEBUG] About to call read_metadata_from_file for:", "[DEBUG] read_metadata_from_file called for:",
      "[DEBUG] read_metadata_from_file returned", "[DEBUG] usercomment from tags:", "[DEBUG] usercomment is None",
      "[DEBUG] Final isdone value:"};
  std::map<std::vector<std::string>, int> seen;
  for (const auto& run : runs) ++seen[run];
  EXPECT_EQ(seen, (std::map<std::vector<std::string>, int>{{finished, 15}, {plain, 15}, {missing, 1}}));
}

TEST_F(FolderImport, AnEmptyListEmptiesTheTableAndStillCompletes) {
  seed({services::preliminary_row("/old/a.jpg")});
  EXPECT_EQ(import(json::array()), json({{"processed", 0}, {"success", true}, {"total", 0}}));
  EXPECT_EQ(all_rows(), json::array());
  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "processing-complete");
  EXPECT_EQ(sent[0].raw, R"({"processed":0,"total":0})");
}

TEST_F(FolderImport, MissingFilesAndRepeatedPathsAreStillRows) {
  const std::string missing = folder.file("missing.jpg");
  EXPECT_EQ(import({missing, missing}), json({{"processed", 2}, {"success", true}, {"total", 2}}));
  const json rows = all_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["file"], "missing.jpg");
  EXPECT_EQ(rows[0]["isdone"], 0);
  EXPECT_EQ(rows[0]["imagewidth"], nullptr);
}

TEST_F(FolderImport, TheFilePathsArgumentMustBeAListOfTexts) {
  const auto answer = call("get_iptc", {{"filePaths", {"a.jpg", 3}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error,
            "invalid args `filePaths` for command `get_iptc`: invalid type: integer `3`, expected a string");
}

// A page that died during a keyword run came back and opened the folder again while the dead
// page's answers were still being saved: a result is saved after the import read the image's old
// metadata but before it stored the row it read.
TEST_F(FolderImport, AResultSavedWhileItsImageIsImportedStaysInTheRow) {
  const std::string path = folder.file("kite.jpg");
  test::write_jpeg(path, 40, 30);
  write_with("kite.jpg", "old title", "old description", {"old"}, nullptr);
  const services::ImageWriteLocks& locks = commands::image_write_locks();

  // The import's read of the image: the old metadata, handed back only once the save is under way
  // (waiting for the image, or already answered).
  std::promise<void> read_old;
  std::promise<std::shared_future<test::Answer>> save_started;
  commands::TagReader reader = [&read_old, &locks, started = save_started.get_future().share()](
                                   const std::string& image, utils::DiagnosticLines& lines) {
    json tags = utils::read_metadata_blocking(image, lines);
    read_old.set_value();
    const std::shared_future<test::Answer> saving = started.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (locks.waiting(image) == 0 && std::chrono::steady_clock::now() < deadline &&
           saving.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    return tags;
  };
  auto importing = asio::co_spawn(rt.executor(), commands::import_folder(rt, events, {path}, reader), asio::use_future);
  read_old.get_future().wait();

  auto [save, answer] = test::make_call(
      "save_single_image", {{"method", 0},
                            {"filePath", path},
                            {"jsonData", {{"title_en", "Red kite"}, {"description_en", "Over a field"},
                                          {"keywords_en", {"kite", "field"}}, {"enorcn", 0}}}});
  ASSERT_TRUE(dispatch_command(context, save));
  const std::shared_future<test::Answer> saving = answer.share();
  save_started.set_value(saving);

  ASSERT_EQ(importing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(importing.get().processed, 1u);
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(saving.get().resolved) << saving.get().error;
  EXPECT_EQ(saving.get().value, (json{{"writefile", "success"}}));

  const json row = value_of("get_single_file_by_path", {{"filepath", path}});
  EXPECT_EQ(row["title"], "Red kite");
  EXPECT_EQ(row["description"], "Over a field");
  EXPECT_EQ(row["keywords"], "kite,field");
  EXPECT_EQ(row["isdone"], 1);
  EXPECT_EQ(row["method"], 0);
  utils::DiagnosticLines lines;
  const json on_disk = utils::read_metadata_blocking(path, lines);
  EXPECT_EQ(on_disk["Title"], "Red kite");
  EXPECT_EQ(row["usercomment"], on_disk["UserComment"]);
  EXPECT_EQ(locks.tracked(), 0u);
}

// Imports driven with a scripted reader, to watch how the tasks overlap.
class ImportConcurrency : public test::CommandHarness {
 protected:
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};

  // A read that takes `delay`. With `gather`, it first waits until as many reads as an import
  // may run at once are in flight together (or a generous deadline passes), so that a busy
  // machine that starts the reads slowly still lets them meet, and one read too many would
  // overlap them.
  commands::TagReader slow_reader(std::chrono::milliseconds delay, bool gather = false) {
    return [this, delay, gather](const std::string&, utils::DiagnosticLines&) {
      const int now = ++in_flight;
      int seen = most_in_flight.load();
      while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (gather && most_in_flight.load() < static_cast<int>(commands::kImportConcurrency) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(delay);
      --in_flight;
      return json{{"Title", "read"}};
    };
  }
  static std::vector<std::string> paths(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i) + ".jpg");
    return out;
  }
};

TEST_F(ImportConcurrency, NeverMoreThanTwentyImagesAreInFlight) {
  const auto counts = test::run_on(rt, commands::import_folder(rt, events, paths("/p/", 90), slow_reader(std::chrono::milliseconds(10), true)));
  EXPECT_EQ(counts.processed, 90u);
  EXPECT_EQ(counts.total, 90u);
  EXPECT_EQ(most_in_flight.load(), 20);
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", 2}}), 90);
}

TEST_F(ImportConcurrency, ASecondImportWaitsForTheFirstSoOldRowsNeverMixIn) {
  std::promise<commands::ImportCounts> first_done;
  auto first_future = first_done.get_future();
  rt.spawn([&]() -> asio::awaitable<void> {
    first_done.set_value(
        co_await commands::import_folder(rt, events, paths("/old/", 40), slow_reader(std::chrono::milliseconds(15))));
  });
  while (in_flight.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto second =
      test::run_on(rt, commands::import_folder(rt, events, paths("/new/", 3), slow_reader(std::chrono::milliseconds(1))));
  ASSERT_EQ(first_future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(first_future.get().processed, 40u);
  EXPECT_EQ(second.processed, 3u);
  json paths_now = json::array();
  for (const auto& row : value_of("load_from_sqlite", {{"page", 1}, {"isdone", 2}, {"pagesize", 100}}))
    paths_now.push_back(row["filepath"]);
  EXPECT_EQ(paths_now, json({"/new/0.jpg", "/new/1.jpg", "/new/2.jpg"}));
}

TEST_F(ImportConcurrency, AReaderThatFailsLeavesThePreliminaryRow) {
  commands::TagReader failing = [](const std::string&, utils::DiagnosticLines&) -> json {
    throw std::runtime_error("job cancelled");
  };
  const auto counts = test::run_on(rt, commands::import_folder(rt, events, {"/p/a.png"}, failing));
  EXPECT_EQ(counts.processed, 1u);
  const json row = value_of("get_single_file_by_path", {{"filepath", "/p/a.png"}});
  EXPECT_EQ(row["filetype"], "PNG");
  EXPECT_EQ(row["mimetype"], "image/png");
  EXPECT_EQ(row["title"], nullptr);
  EXPECT_EQ(row["keywords"], "");
}

// One PNG chunk: length, type, data, CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((data.size() >> shift) & 0xFF);
  chunk += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
  return chunk;
}

std::string compressed(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return out;
}

// A 1 x 1 PNG of about 30 KB whose compressed text chunks inflate to a 7 MiB title, a 7 MiB
// description and 8 million keywords.
std::string metadata_bomb_png() {
  const std::string xmp =
      R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
      R"(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li xml:lang="x-default">)" +
      std::string(7 << 20, 'T') +
      R"(</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li xml:lang="x-default">)" +
      std::string(7 << 20, 'D') + R"(</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>)";
  std::string keywords;
  keywords.reserve(16 << 20);
  for (int i = 0; i < (8 << 20); ++i) keywords += "a,";
  const std::string ihdr("\0\0\0\x01\0\0\0\x01\x08\0\0\0\0", 13);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("zTXt", std::string("XML:com.adobe.xmp\0\0", 19) + compressed(xmp)) +
         png_chunk("zTXt", std::string("Keywords\0\0", 10) + compressed(keywords)) +
         png_chunk("IDAT", compressed(std::string(2, '\0'))) + png_chunk("IEND", "");
}

// A folder of such files imports with its metadata cut or left out, in bounded memory, and a
// page of its rows stays small. Measured in a child process, which starts with nothing imported.
TEST(MetadataBombs, ImportInBoundedMemoryWithTheirMetadataCut) {
  test::TempFolder folder;
  const std::string bomb = metadata_bomb_png();
  ASSERT_LT(bomb.size(), 64u * 1024);
  json paths = json::array();
  for (int i = 0; i < 40; ++i) paths.push_back(folder.write("bomb" + std::to_string(i) + ".png", bomb));

  [[maybe_unused]] constexpr long kPeakLimitKib = 200 * 1024;
  const auto outcome = test::run_in_child([&] {
    runtime::Runtime rt{{.workers = 4}};
    test::RecordingEventSink events;
    test::ScriptedDialogs dialogs;
    CommandContext context{rt, events, dialogs};
    const auto call = [&](const std::string& name, json args) {
      auto [c, future] = test::make_call(name, std::move(args));
      if (!dispatch_command(context, c)) std::quick_exit(10);
      return future.get();
    };
    const test::Answer imported = call("get_iptc", {{"filePaths", paths}});
    if (!imported.resolved || imported.value["processed"] != 40) std::quick_exit(11);
    const test::Answer page = call("load_from_sqlite", {{"page", 1}, {"isdone", 2}, {"pagesize", 20}});
    if (!page.resolved || page.value.size() != 20) std::quick_exit(12);
    for (const json& row : page.value) {
      for (const char* text : {"title", "description"})
        if (row[text].is_string() && row[text].get<std::string>().size() > utils::kMaxMetadataTextBytes)
          std::quick_exit(13);
    }
    // Twenty rows of at most 256 KiB of texts each.
    if (page.value.dump().size() > 20 * (utils::kMaxMetadataBytes + 4096)) std::quick_exit(15);
    std::quick_exit(0);
  });
  EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer holds freed memory back on purpose
  EXPECT_LT(outcome.peak_memory_kib, kPeakLimitKib);
#endif
}

}  // namespace
}  // namespace qk
