#include "support/command_harness.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"
#include "utils/orvandel_bridge.h"

#include <cstdio>
#include <cstdlib>

namespace qk {
namespace {

using nlohmann::json;

// Quotes a text for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

class ImportWithExiftool : public test::CommandHarness {
 protected:
  test::TempFolder folder;

  json row(const std::string& name) { return value_of("get_single_file_by_path", {{"filepath", folder.file(name)}}); }
};

TEST_F(ImportWithExiftool, ImagesTaggedByAnotherProgramImportWithTheirTexts) {
  const std::string comment = R"({"enorcn":1,"isgetty":0,"iskeywords":1,"method":3,"tallowmere":"tallowmere"})";
  test::write_jpeg(folder.file("tagged.jpg"), 64, 48);
  test::write_png(folder.file("tagged.png"), 32, 16);
  for (const char* name : {"tagged.jpg", "tagged.png"}) {
    const std::string command = "exiftool -q -overwrite_original -XMP-dc:Title=" + quoted("A & B <c>") +
                                " -XMP-dc:Description=" + quoted("it's \"quoted\"") + " -XMP-dc:Subject=one" +
                                " -XMP-dc:Subject=" + quoted("two & three") + " -EXIF:UserComment=" +
                                quoted(comment) + " " + quoted(folder.file(name)) + " 2>&1";
    ASSERT_EQ(run(command), "") << command;
  }
  const json reply = value_of("get_iptc", {{"filePaths", {folder.file("tagged.jpg"), folder.file("tagged.png")}}});
  EXPECT_EQ(reply["processed"], 2);
  for (const char* name : {"tagged.jpg", "tagged.png"}) {
    SCOPED_TRACE(name);
    const json r = row(name);
    EXPECT_EQ(r["title"], "A & B <c>");
    EXPECT_EQ(r["description"], "it's \"quoted\"");
    EXPECT_EQ(r["keywords"], "one,two & three");
    EXPECT_EQ(r["usercomment"], comment);
    EXPECT_EQ(r["isdone"], 1);
    EXPECT_EQ(r["method"], 0);
    EXPECT_EQ(r["enorcn"], 1);
  }
  EXPECT_EQ(row("tagged.jpg")["imagewidth"], 64);
  EXPECT_EQ(row("tagged.jpg")["imageheight"], 48);
}

TEST_F(ImportWithExiftool, TextsTheProgramWritesReadTheSameInAnotherProgram) {
  const std::string path = folder.file("mine.jpg");
  test::write_jpeg(path, 10, 10);
  test::run_on(rt, utils::write_metadata_to_file(rt, path, "A & B", "x < y", {"k & 1", "k2"},
                                                 R"({"tallowmere":"tallowmere"})"));
  const json tags = json::parse(run("exiftool -j -XMP-dc:Title -XMP-dc:Description -XMP-dc:Subject " + quoted(path)));
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]["Title"], "A & B");
  EXPECT_EQ(tags[0]["Description"], "x < y");
  value_of("get_iptc", {{"filePaths", {path}}});
  EXPECT_EQ(row("mine.jpg")["title"], "A & B");
  EXPECT_EQ(row("mine.jpg")["keywords"], "k & 1,k2");
}

}  // namespace
}  // namespace qk
