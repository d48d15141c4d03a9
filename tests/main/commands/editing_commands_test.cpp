// The metadata-editing commands end to end: real JPEG and PNG files, the in-memory catalogue,
// and exiftool reading back what the program wrote.
#include "support/command_harness.h"
#include "support/image_fixtures.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include "services/editing/language_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What exiftool reads of an image: the XMP title, description and subject, the EXIF comment.
struct ToolView {
  // A field is null when the image lacks the tag, which keeps an absent tag distinct from an empty
  // text.
  json title, description, subject, comment;
};

// Asks for JSON output, which is an array with one object per file, hence the at(0). Keys carry no
// group prefix, so the XMP title is found as plain "Title".
ToolView exiftool_view(const std::string& path) {
  const auto out = test::run_tool("exiftool -j -charset utf8 -XMP-dc:Title -XMP-dc:Description -XMP-dc:Subject "
                                  "-EXIF:UserComment " +
                                  test::shell_quote(path));
  EXPECT_EQ(out.exit_code, 0) << out.err;
  const json tags = json::parse(out.out).at(0);
  auto get = [&](const char* key) { return tags.contains(key) ? tags[key] : json(); };
  json subject = get("Subject");
  if (subject.is_string()) subject = json::array({subject});  // one keyword comes as a text
  return {get("Title"), get("Description"), subject, get("UserComment")};
}

// Pairs real files in a temporary folder with catalogue rows, so a test can compare what the image
// holds with what its row holds. The helpers can also create a row without a usable file, or break
// the catalogue, to reach the failure paths.
class EditingCommands : public test::CommandHarness {
 protected:
  test::TempFolder folder;

  // An image with a catalogue row, as the folder import leaves it.
  std::string add_image(const std::string& name) {
    const std::string path = folder.file(name);
    if (name.ends_with(".png"))
      test::write_png(path, 40, 30);
    else
      test::write_jpeg(path, 40, 30);
    add_row(path);
    return path;
  }
  // Does not look at the file, so it also serves for missing and broken images.
  void add_row(const std::string& path) {
    services::NewFileRecord row;
    row.file = fs::path(path).filename().string();
    row.filepath = path;
    row.imagewidth = 40;
    row.imageheight = 30;
    seed({row});
  }
  // Gives an empty object when the path has no row.
  json row(const std::string& path) { return value_of("get_single_file_by_path", {{"filepath", path}}); }
  // This command spells its key filePath, while the row lookup uses filepath.
  json save(int method, const std::string& path, const json& result) {
    return value_of("save_single_image", {{"method", method}, {"filePath", path}, {"jsonData", result}});
  }
  // Runs a statement on the process-wide catalogue (to make the next catalogue call fail).
  void execute(const char* sql) {
    // The lambda is a temporary that captures sql by reference, and a coroutine does not copy its
    // lambda's captures. The coroutine must therefore finish within this one expression. The
    // catalogue lock is held while the statement runs.
    test::run_on(rt, [&]() -> asio::awaitable<void> {
      auto db = co_await obtain<CatalogueDb>().lock();
      db->connection->with([&](sqlite3* raw) { services::execute_batch(raw, sql); });
    }());
  }
};

// Holds both languages, and enorcn picks the one that is written: 0 for English, 1 for Chinese.
// The ampersand has to survive escaping, since XMP is XML.
const json kBilingual = {{"title_en", "Red fox"},           {"title_cn", "红狐狸"},
                         {"description_en", "A fox & snow"}, {"description_cn", "雪中的狐狸"},
                         {"keywords_en", {"fox", "snow"}},   {"keywords_cn", {"狐狸", "雪"}},
                         {"message", "ok"},                  {"enorcn", 0}};

// One save and what it must leave behind. Keywords are a list because the image stores separate
// entries, while the row stores them joined.
struct SaveCase {
  const char* name;
  int method;
  json result;
  const char* title;
  const char* description;
  std::vector<std::string> keywords;
  int iskeywords, isgetty, enorcn;
};

// The method decides which fields supply the texts. Methods 0 and 3 choose between the _en and _cn
// fields by enorcn, and 1 and 4 take the plain title, description and keywords. Methods 2 and 7
// get a record without such texts here, and differ in that 2 clears iskeywords while the unknown 7
// sets it.
TEST_F(EditingCommands, SaveWritesTheImageAndItsRowForEveryMethod) {
  json chinese = kBilingual;
  chinese["enorcn"] = 1;
  // The number among the keywords is dropped, so fox and white are expected.
  const json getty = {{"title", "Fox"}, {"description", "In snow"}, {"keywords", {"fox", 2, "white"}}, {"enorcn", 1}};
  const json prompt = {{"prompt1", "a fox"}, {"prompt2", "snow"}};
  const std::vector<SaveCase> cases = {
      {"normal_english", 0, kBilingual, "Red fox", "A fox & snow", {"fox", "snow"}, 1, 0, 0},
      {"normal_chinese", 0, chinese, "红狐狸", "雪中的狐狸", {"狐狸", "雪"}, 1, 0, 1},
      {"normal_enhanced", 3, kBilingual, "Red fox", "A fox & snow", {"fox", "snow"}, 1, 0, 0},
      {"getty", 1, getty, "Fox", "In snow", {"fox", "white"}, 1, 1, 1},
      {"getty_enhanced", 4, getty, "Fox", "In snow", {"fox", "white"}, 1, 1, 1},
      {"prompt", 2, prompt, "", "", {}, 0, 0, 0},
      {"unknown_method", 7, prompt, "", "", {}, 1, 0, 0},
  };
  for (const char* extension : {".jpg", ".png"}) {
    for (const SaveCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + extension);
      const std::string path = add_image(std::string(c.name) + extension);
      EXPECT_EQ(save(c.method, path, c.result), (json{{"writefile", "success"}}));

      const json r = row(path);
      const ToolView view = exiftool_view(path);
      // The usercomment column holds JSON as text, so it needs a parse of its own.
      const json record = json::parse(r["usercomment"].get<std::string>());
      EXPECT_EQ(view.comment, r["usercomment"]) << "the file and the row hold the same record";
      EXPECT_EQ(record["method"], c.method);
      EXPECT_EQ(record["isdone"], 1);
      std::string joined;
      // Saving joins keywords with a bare comma, as in "fox,snow". The language switch puts a
      // space after the comma.
      for (const auto& k : c.keywords) joined += (joined.empty() ? "" : ",") + k;
      EXPECT_EQ(r["title"], c.title);
      EXPECT_EQ(r["description"], c.description);
      EXPECT_EQ(r["keywords"], joined);
      EXPECT_EQ(r["isdone"], 1);
      EXPECT_EQ(r["method"], c.method);
      EXPECT_EQ(r["iskeywords"], c.iskeywords);
      EXPECT_EQ(r["isgetty"], c.isgetty);
      EXPECT_EQ(r["enorcn"], c.enorcn);
      // Without texts the row gets empty strings, but the image gets no tags at all, so the two
      // sides are checked differently.
      if (c.keywords.empty()) {
        // Empty texts leave the image's own (here: none) in place.
        EXPECT_TRUE(view.title.is_null());
        EXPECT_TRUE(view.subject.is_null());
        EXPECT_EQ(record["prompt1"], "a fox");
      } else {
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.description, c.description);
        EXPECT_EQ(view.subject, json(c.keywords));
      }
    }
  }
}

// A failed write resolves with the error inside writefile instead of rejecting, so a caller has to
// read that text to notice it.
TEST_F(EditingCommands, SaveOfAnImageThatCannotBeWrittenAnswersTheErrorAndLeavesTheRow) {
  const std::string missing = folder.file("missing.jpg");
  add_row(missing);
  // Has an image's name but not its content, so it passes the existence check and fails in the
  // metadata write.
  const std::string broken = folder.write("broken.jpg", "this is no picture at all");
  add_row(broken);
  const json before_missing = row(missing), before_broken = row(broken);

  EXPECT_EQ(save(0, missing, kBilingual), (json{{"writefile", "error: File not found: " + missing}}));
  const std::string failure = save(0, broken, kBilingual)["writefile"];
  EXPECT_TRUE(failure.starts_with("error: Failed to write metadata: [ERR")) << failure;
  EXPECT_EQ(row(missing), before_missing);
  EXPECT_EQ(row(broken), before_broken);
  EXPECT_EQ(test::read_file_bytes(broken), "this is no picture at all");
}

// The image is written before the row is updated, and a failing update does not undo the write.
// After this rejection the image carries the new title.
TEST_F(EditingCommands, SaveWhoseRowUpdateFailsRejectsAndKeepsTheWrittenImage) {
  const std::string path = add_image("photo.jpg");
  execute("DROP TABLE files");
  const auto answer = call("save_single_image", {{"method", 0}, {"filePath", path}, {"jsonData", kBilingual}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, "no such table: files");
  EXPECT_EQ(exiftool_view(path).title, "Red fox");
}

// An update that matches no row still counts as success, and no row is created. A record with just
// a title is enough for method 1.
TEST_F(EditingCommands, SaveWithoutARowWritesTheImageOnly) {
  const std::string path = folder.file("unlisted.jpg");
  test::write_jpeg(path, 8, 8);
  EXPECT_EQ(save(1, path, {{"title", "T"}}), (json{{"writefile", "success"}}));
  EXPECT_EQ(exiftool_view(path).title, "T");
  EXPECT_EQ(row(path), json::object());
}

// The switch takes its texts from the saved record, so both languages must stay in it for the way
// back to work. The image saved with method 1 is not a candidate and must keep its row and its
// exact bytes.
TEST_F(EditingCommands, TranslationSwitchesBothWaysFromTheStoredRecord) {
  const std::string jpeg = add_image("a.jpg");
  const std::string png = add_image("b.png");
  const std::string getty = add_image("c.jpg");
  json record = kBilingual;
  // The number is dropped during the switch, as it is during a save.
  record["keywords_cn"] = {"狐狸", 3, "雪"};
  save(0, jpeg, record);
  save(3, png, record);
  save(1, getty, {{"title", "Getty"}});
  const json getty_row = row(getty);
  const std::string getty_bytes = test::read_file_bytes(getty);

  EXPECT_EQ(value_of("translation", {{"targetLang", "cn"}}), true);
  for (const std::string& path : {jpeg, png}) {
    SCOPED_TRACE(path);
    const json r = row(path);
    EXPECT_EQ(r["title"], "红狐狸");
    EXPECT_EQ(r["description"], "雪中的狐狸");
    // Joined with a comma and a space, unlike the row that a save writes.
    EXPECT_EQ(r["keywords"], "狐狸, 雪");
    EXPECT_EQ(r["enorcn"], 1);
    EXPECT_EQ(r["isdone"], 1);
    const json stored = json::parse(r["usercomment"].get<std::string>());
    EXPECT_EQ(stored["enorcn"], 1);
    EXPECT_EQ(stored["title_en"], "Red fox") << "the record keeps both languages";
    const ToolView view = exiftool_view(path);
    EXPECT_EQ(view.title, "红狐狸");
    EXPECT_EQ(view.subject, json({"狐狸", "雪"}));
    EXPECT_EQ(view.comment, r["usercomment"]);
  }
  EXPECT_EQ(row(getty), getty_row);
  EXPECT_EQ(test::read_file_bytes(getty), getty_bytes);
  // Both bilingual images are already at enorcn 1, so there is nothing to switch and the answer is
  // false, not a rejection.
  EXPECT_EQ(value_of("translation", {{"targetLang", "cn"}}), false) << "nothing left in English";

  // Any text but "cn" switches to English.
  EXPECT_EQ(value_of("translation", {{"targetLang", "CN"}}), true);
  for (const std::string& path : {jpeg, png}) {
    const json r = row(path);
    EXPECT_EQ(r["title"], "Red fox");
    EXPECT_EQ(r["keywords"], "fox, snow");
    EXPECT_EQ(r["enorcn"], 0);
    EXPECT_EQ(exiftool_view(path).title, "Red fox");
  }
}

// One failing image does not stop the others: of three candidates the good one is switched, and
// the rejection then reports the two that were not.
TEST_F(EditingCommands, TranslationReportsImagesItCouldNotSwitchAndLeavesTheirRows) {
  const std::string good = add_image("good.jpg");
  const std::string gone = add_image("gone.jpg");
  const std::string unreadable = add_image("unreadable.jpg");
  for (const auto& path : {good, gone, unreadable}) save(0, path, kBilingual);
  fs::remove(gone);
  // Only the row's record is damaged while the image keeps a valid one, so the failure shows that
  // the switch relies on the catalogue's copy.
  execute(("UPDATE files SET usercomment = 'not json' WHERE filepath = '" + unreadable + "'").c_str());
  // Taken after the damage, so the later comparison expects the broken text to stay as it is.
  const json gone_row = row(gone), unreadable_row = row(unreadable);

  const auto answer = call("translation", {{"targetLang", "cn"}});
  EXPECT_FALSE(answer.resolved);
  // The arguments are the failed count and then the total, while the text names the total first.
  // The literal below pins the wording, which a comparison with the function alone would not.
  EXPECT_EQ(answer.error, services::language_switch_failure_text(2, 3));
  EXPECT_EQ(answer.error, "语言切换失败：共 3 个文件，其中 2 个未能切换");
  EXPECT_EQ(row(good)["enorcn"], 1);
  EXPECT_EQ(row(gone), gone_row) << "a failed write leaves the row";
  EXPECT_EQ(row(unreadable), unreadable_row);
}

// When the candidates cannot be selected at all, the database text is passed on instead of the
// counted failure text.
TEST_F(EditingCommands, TranslationSelectionFailureRejectsWithTheDatabaseText) {
  execute("DROP TABLE files");
  const auto answer = call("translation", {{"targetLang", "en"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, "no such table: files");
}

// Resets the row and rewrites the image's comment, but leaves the title in the image. The second
// call passes an empty json text and must still give the same row and comment, so repeating the
// command is harmless to both.
TEST_F(EditingCommands, RemoveMetadataTwiceGivesTheSameCommentAndRow) {
  for (const char* name : {"clear.jpg", "clear.png"}) {
    SCOPED_TRACE(name);
    const std::string path = add_image(name);
    save(0, path, kBilingual);
    const json args = {{"filePath", path}, {"json", row(path)["usercomment"]}};
    EXPECT_EQ(value_of("remove_metadata", args), "success");
    const json first_row = row(path);
    const ToolView first_view = exiftool_view(path);
    EXPECT_EQ(value_of("remove_metadata", {{"filePath", path}, {"json", ""}}), "success");
    EXPECT_EQ(row(path), first_row);
    EXPECT_EQ(exiftool_view(path).comment, first_view.comment);

    EXPECT_EQ(first_view.comment, first_row["usercomment"]);
    EXPECT_EQ(first_view.title, "Red fox") << "the image keeps its texts";
    // The cleared texts are empty strings, not the nulls of a fresh row.
    EXPECT_EQ(first_row["title"], "");
    EXPECT_EQ(first_row["keywords"], "");
    EXPECT_EQ(first_row["description"], "");
    EXPECT_EQ(first_row["isdone"], 0);
    EXPECT_EQ(first_row["iskeywords"], 0);
    EXPECT_EQ(first_row["method"], 1);
    EXPECT_EQ(json::parse(first_row["usercomment"].get<std::string>())["isdone"], 0);
  }
}

// A missing image resolves with an error text and leaves the row alone, whereas a null json
// argument is rejected outright.
TEST_F(EditingCommands, RemoveMetadataOfAMissingImageAnswersTheErrorText) {
  const std::string missing = folder.file("missing.jpg");
  add_row(missing);
  const json before = row(missing);
  EXPECT_EQ(value_of("remove_metadata", {{"filePath", missing}, {"json", "{}"}}), "error: File not found: " + missing);
  EXPECT_EQ(row(missing), before);
  EXPECT_FALSE(call("remove_metadata", {{"filePath", missing}, {"json", nullptr}}).resolved);
}

// A row without a record answers "{}" as its comment, so the text can be parsed as JSON, while its
// other nulls stay null. Once a record exists, the answer equals the plain row lookup.
TEST_F(EditingCommands, GetDataToEditAnswersTheRowWithACommentText) {
  const std::string path = add_image("edit.jpg");
  json r = value_of("get_data_to_edit", {{"filepath", path}});
  EXPECT_EQ(r.size(), 17u);
  EXPECT_EQ(r["usercomment"], "{}");
  EXPECT_TRUE(r["title"].is_null());
  EXPECT_TRUE(r["method"].is_null());
  EXPECT_EQ(r["imagewidth"], 40);

  save(0, path, kBilingual);
  r = value_of("get_data_to_edit", {{"filepath", path}});
  EXPECT_EQ(r, row(path));
  // Paths are compared as text: neither another case nor a doubled slash finds the row, although
  // the file system treats the doubled slash as the same file.
  EXPECT_EQ(value_of("get_data_to_edit", {{"filepath", folder.file("EDIT.jpg")}}), json::object());
  EXPECT_EQ(value_of("get_data_to_edit", {{"filepath", folder.str() + "//edit.jpg"}}), json::object());
}

// The new name is the SHA-1 of the full old path plus the last extension with its case kept. A
// leading dot starts no extension and a trailing dot is dropped, so ".hidden" and "name." get
// none, while "a.tar.gz" keeps ".gz".
TEST_F(EditingCommands, RenameShaRenamesEveryImageAndNeverReplacesAFile) {
  std::vector<std::string> paths;
  // Each file contains its own name, which later shows which file ended up under which digest.
  for (const char* name : {".hidden", "name.", "a.tar.gz", "x.JPG", "taken.jpg"})
    paths.push_back(folder.write(name, name));
  const std::string missing = folder.file("missing.png");
  paths.push_back(missing);
  for (const auto& p : paths) add_row(p);
  // printf adds no newline, which would change the digest. sha1sum prints 40 hex digits before the
  // file name, hence the cut.
  auto digest = [](const std::string& text) {
    return test::run_tool("printf %s " + test::shell_quote(text) + " | sha1sum").out.substr(0, 40);
  };
  // Occupies the name that taken.jpg would get. A plain POSIX rename would silently replace this
  // file, so the command has to report error 17 instead.
  const std::string taken_target = folder.file(digest(paths[4]) + ".jpg");
  test::write_file_bytes(taken_target, "already here");

  // One element per row, in the table's own order.
  auto sorted = [](json list) {
    std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
    return list;
  };
  json expected = json::array();
  // Lines up by index with the first four paths, the ones that can be renamed.
  const std::vector<std::string> suffixes = {"", "", ".gz", ".JPG"};
  for (std::size_t i = 0; i < suffixes.size(); ++i)
    expected.push_back({{"status", "success"}, {"filePath", folder.file(digest(paths[i]) + suffixes[i])}});
  // An error element carries the old path, a success element the new one.
  expected.push_back({{"status", "error"}, {"filePath", paths[4]}, {"message", "File exists (os error 17)"}});
  expected.push_back(
      {{"status", "error"}, {"filePath", missing}, {"message", "No such file or directory (os error 2)"}});
  EXPECT_EQ(sorted(value_of("rename_sha")), sorted(expected));

  for (std::size_t i = 0; i < suffixes.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(test::read_file_bytes(expected[i]["filePath"]), fs::path(paths[i]).filename().string());
    EXPECT_FALSE(fs::exists(paths[i]));
  }
  EXPECT_EQ(test::read_file_bytes(paths[4]), "taken.jpg");
  EXPECT_EQ(test::read_file_bytes(taken_target), "already here");
  EXPECT_EQ(row(paths[0])["filepath"], paths[0]) << "the catalogue keeps the old paths";

  // A second run, with the catalogue still on the old paths, renames nothing.
  for (const json& result : value_of("rename_sha")) EXPECT_EQ(result["status"], "error") << result;
}

TEST_F(EditingCommands, RenameShaOfAnEmptyCatalogueAnswersAnEmptyList) {
  EXPECT_EQ(value_of("rename_sha"), json::array());
}

// Mode 0 appends _exiftool_temp to the given path and deletes that file, never the image itself.
// Modes 2 and -1 sweep the given folder for names with that ending.
TEST_F(EditingCommands, DeleteTempFileInBothModes) {
  const std::string image = folder.write("a.jpg", "image");
  folder.write("a.jpg_exiftool_temp", "leftover");
  EXPECT_EQ(value_of("delete_temp_file", {{"singleOrAll", 0}, {"filePath", image}}),
            (json{{"message", "文件删除成功"}, {"success", true}}));
  // The leftover is gone by now. This resolves with success false, not with a rejection.
  EXPECT_EQ(value_of("delete_temp_file", {{"singleOrAll", 0}, {"filePath", image}}),
            (json{{"message", "文件不存在"}, {"success", false}}));

  folder.write("x.jpg_exiftool_temp", "1");
  // The directory, the file inside it and the link below all have the matching ending, yet must
  // survive: the sweep takes regular files directly in the folder. Just x.jpg_exiftool_temp
  // counts, giving 1 on the first pass and 0 on the second.
  fs::create_directory(folder.file("sub_exiftool_temp"));
  folder.write("sub_exiftool_temp/y_exiftool_temp", "inside");
  fs::create_symlink(image, folder.file("link_exiftool_temp"));
  for (const int mode : {2, -1}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(value_of("delete_temp_file", {{"singleOrAll", mode}, {"filePath", folder.str()}}),
              (json{{"message", mode == 2 ? "成功删除 1 个临时文件" : "成功删除 0 个临时文件"}, {"success", true}}));
  }
  EXPECT_TRUE(fs::exists(folder.file("sub_exiftool_temp/y_exiftool_temp")));
  EXPECT_TRUE(fs::is_symlink(folder.file("link_exiftool_temp")));
  EXPECT_EQ(test::read_file_bytes(image), "image");

  // With the suffix added, "sub" becomes the directory created above, so the delete fails with the
  // system's text.
  const auto refused = call("delete_temp_file", {{"singleOrAll", 0}, {"filePath", folder.file("sub")}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.error, "Is a directory (os error 21)");
  EXPECT_FALSE(call("delete_temp_file", {{"singleOrAll", 1.5}, {"filePath", folder.str()}}).resolved);
}

}  // namespace
}  // namespace qk
