// Huge files named like JPEG pictures, opened and saved through the real window: the program
// answers clean errors and stays alive.
#include "page_session.h"
#include "photo_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A file of `size` bytes that starts FF D8 and holds only zero bytes after it, sparse on disk.
std::string hostile_jpeg(const PhotoFolder& folder, const std::string& name, std::uint64_t size) {
  const std::string path = folder.file(name);
  std::ofstream(path, std::ios::binary) << "\xFF\xD8";
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("truncate failed");
  return path;
}

json invoke(PageSession& page, const std::string& command, const json& args) {
  return page.js_async(R"js(
    const done = arguments[arguments.length - 1];
    window.hostBridge.invoke(arguments[0], arguments[1]).then((value) => done({ ok: value }),
                                                               (error) => done({ error: String(error) }));
  )js",
                       json::array({command, args}));
}

// Before the scans went through a fixed window, opening this folder took 321 s and the save 81 s,
// answering "Marker not found" after reading the 3 GiB file whole into memory.
TEST(HugeImages, OpeningAndSavingAnswerCleanErrorsAndTheProgramLivesOn) {
  PhotoFolder folder;
  folder.add("small.jpg");
  hostile_jpeg(folder, "a_300mb.jpg", 300'000'000);
  const std::string huge = hostile_jpeg(folder, "b_3gib.jpg", std::uint64_t{3} << 30);

  PageSession page;
  page.wait_until("$('#loading').prop('hidden')", "the sign-in check");
  page.js("$('#login').prop('hidden', true);");
  page.answer_dialogs(json::array({folder.str()}));
  page.click("#openFolder");
  page.wait_until("$('#workingDirectory').text() === " + json(folder.str()).dump() +
                      " && $('#fullscreen-gif').prop('hidden')",
                  "the folder to open", 120s);

  const json saved = invoke(page, "save_single_image",
                            {{"method", 0},
                             {"filePath", huge},
                             {"jsonData", {{"title_en", "t"}, {"description_en", "d"}, {"keywords_en", {"a"}}}}});
  EXPECT_EQ(saved, json({{"ok", {{"writefile", "error: Failed to write metadata: IO error: File too large (os error 27)"}}}}));

  // Still alive: an event and a command round trip after the save.
  page.hook({{"action", "emit"}, {"name", "processing-progress"}, {"payload", {{"processed", 1}, {"total", 1}, {"progress", 100}}}});
  const json rows = invoke(page, "get_iptc", {{"filePaths", json::array({folder.file("small.jpg")})}});
  EXPECT_EQ(rows.at("ok").at("total"), 1) << rows.dump();
  page.screenshot("e2e-huge-images.png");
}

}  // namespace
}  // namespace qk::e2e
