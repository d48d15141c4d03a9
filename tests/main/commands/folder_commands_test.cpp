/*
 * Tests how reload_folder and open_folder list the images of a folder, using real files, links and
 * directories in a temporary folder. Both commands answer the folder path with its image paths, or
 * an error object when there is nothing to show. The first takes the path as an argument, the
 * second from a scripted picker. Failures to read the folder, and paths or names that are not
 * valid UTF-8, are checked by their exact texts.
 */
#include "support/command_harness.h"
#include "services/catalogue/folder_listing.h"
#include "support/temp_folder.h"
#include "utils/unicode_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qk {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kNoImages = "未找到图像文件或文件夹中不包含支持的图像文件。";

// Directory order is not specified, so replies and expectations both pass through here before they
// are compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FolderCommands : public test::CommandHarness {
 protected:
  test::TempFolder folder;

  // Images, look-alikes and things that are not image files.
  void fill_mixed_folder() {
    // The content is no image, so a listing that includes these files has gone by name. A.JPG,
    // b.Jpeg, c.png and ..png count, whatever the letter case. In .jpg nothing stands before the
    // extension, so it does not count, while ..png has a dot there and does.
    for (const char* name : {"A.JPG", "b.Jpeg", "c.png", "d.gif", "e.jpg.txt", ".jpg", "h.png.bak", "..png", "k.jpe",
                             "noext", "m.webp"})
      folder.write(name, "not really an image");
    // A directory with an image's name, which must not be listed.
    fs::create_directory(folder.path() / "f.jpg");
    fs::create_directory(folder.path() / "sub");
    folder.write("sub/inner.jpg", "x");
    // Links are judged by their target: link.png leads to a file and is listed, while dangling.png
    // leads nowhere and dirlink.jpg leads to a directory, so both are left out.
    fs::create_symlink(folder.path() / "c.png", folder.path() / "link.png");
    fs::create_symlink(folder.path() / "missing.png", folder.path() / "dangling.png");
    fs::create_symlink(folder.path() / "sub", folder.path() / "dirlink.jpg");
  }
  // Must be kept in step with fill_mixed_folder(). The link appears under its own path, not its
  // target's.
  std::vector<std::string> expected_images() {
    return sorted({folder.file("A.JPG"), folder.file("b.Jpeg"), folder.file("c.png"), folder.file("..png"),
                   folder.file("link.png")});
  }
  json reload(const std::string& path) { return value_of("reload_folder", {{"folderPath", path}}); }
};

TEST_F(FolderCommands, ReloadListsOnlyJpegAndPngFilesDirectlyInTheFolder) {
  fill_mixed_folder();
  const json reply = reload(folder.str());
  // Exactly folderPath and imageFiles; a successful reply carries no error key.
  EXPECT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply["folderPath"], folder.str());
  EXPECT_EQ(sorted(reply["imageFiles"].get<std::vector<std::string>>()), expected_images());
}

TEST_F(FolderCommands, ListingKeepsTheSystemsEnumerationOrder) {
  fill_mixed_folder();
  std::vector<std::string> enumerated;
  // Enumerates the unchanged folder a second time and applies the same filter for one name, so any
  // difference can only come from the listing reordering or dropping entries.
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (auto kept = services::list_image_path(folder.str(), name)) enumerated.push_back(*kept);
  }
  EXPECT_EQ(services::read_image_folder(folder.str()), enumerated);
}

TEST_F(FolderCommands, ATrailingSeparatorIsNotDoubledAndTheArgumentComesBackUnchanged) {
  folder.write("a.jpg", "x");
  const std::string with_slash = folder.str() + "/";
  const json reply = reload(with_slash);
  EXPECT_EQ(reply["folderPath"], with_slash);
  // The image path has a single slash before a.jpg, although folderPath keeps the trailing one.
  EXPECT_EQ(reply["imageFiles"], json::array({folder.file("a.jpg")}));
}

TEST_F(FolderCommands, AFolderWithoutImagesAnswersTheNoImageReply) {
  fs::create_directory(folder.path() / "sub");
  // An image one level down does not count, because subfolders are not searched.
  folder.write("sub/inner.jpg", "x");
  folder.write("notes.txt", "x");
  EXPECT_EQ(reload(folder.str()), json({{"error", true}, {"message", kNoImages}}));
}

struct ListingFailure {
  const char* name;
  // A function and not a string, because the parameters are created before the test's temporary
  // folder exists.
  std::string (*path)(const test::TempFolder&);
  const char* error;
};

class FolderFailures : public FolderCommands, public ::testing::WithParamInterface<ListingFailure> {};

TEST_P(FolderFailures, AFolderThatCannotBeListedFailsWithTheSystemsText) {
  // The target of the AFile case; the other two cases do not use it.
  folder.write("file.jpg", "x");
  const auto answer = call("reload_folder", {{"folderPath", GetParam().path(folder)}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, GetParam().error);
}

// An empty path is an error like a missing folder and does not fall back to the current directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderFailures,
    ::testing::Values(ListingFailure{"Empty", [](const test::TempFolder&) { return std::string(); },
                                     "No such file or directory (os error 2)"},
                      ListingFailure{"Missing", [](const test::TempFolder& f) { return f.file("gone"); },
                                     "No such file or directory (os error 2)"},
                      ListingFailure{"AFile", [](const test::TempFolder& f) { return f.file("file.jpg"); },
                                     "Not a directory (os error 20)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderCommands, ReloadWithoutAFolderTextIsAnArgumentError) {
  const auto answer = call("reload_folder", {{"folderPath", 3}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error,
            "invalid args `folderPath` for command `reload_folder`: invalid type: integer `3`, expected a string");
}

TEST_F(FolderCommands, OpenFolderListsThePickedFolder) {
  fill_mixed_folder();
  dialogs.answers = {folder.str()};
  const json reply = value_of("open_folder");
  EXPECT_EQ(reply["folderPath"], folder.str());
  EXPECT_EQ(sorted(reply["imageFiles"].get<std::vector<std::string>>()), expected_images());
  EXPECT_EQ(dialogs.titles, std::vector<std::string>{"选择图片文件夹"});
}

TEST_F(FolderCommands, CancellingThePickerIsASuccessfulRefusal) {
  // An empty optional stands for closing the picker. The command still resolves, and the refusal
  // is told by the error flag in the reply.
  dialogs.answers = {std::nullopt};
  EXPECT_EQ(value_of("open_folder"), json({{"error", true}, {"message", "用户取消了选择文件夹"}}));
}

TEST_F(FolderCommands, APickedFolderWithoutImagesAnswersTheNoImageReply) {
  dialogs.answers = {folder.str()};
  EXPECT_EQ(value_of("open_folder"), json({{"error", true}, {"message", kNoImages}}));
}

// Latin-1 names, as older cameras, archives and Windows shares leave them: the page holds paths as
// text, so what cannot become text is refused or left out with a reason, never lost silently.
TEST_F(FolderCommands, APickedFolderWhosePathIsNotTextFailsWithAClearText) {
  // The byte FC is ü in Latin-1 but can never occur in valid UTF-8.
  const std::string latin1 = folder.file("Fotos_f\xFCr_Kunden");
  fs::create_directory(latin1);
  // With an image inside, the failure cannot come from the folder being empty.
  std::ofstream(latin1 + "/a.jpg") << "x";
  // The second path does not exist, yet it gets the same text and not a system error, so the path
  // is checked before the folder is read.
  for (const std::string& picked : {latin1, folder.str() + "/\xff"}) {
    dialogs.answers = {picked};
    const auto answer = call("open_folder");
    EXPECT_FALSE(answer.resolved);
    // The message shows a repaired copy of the path, since the raw bytes could not be sent as
    // text.
    EXPECT_EQ(answer.error, "文件夹路径不是有效的 UTF-8 文本，无法打开: " + utils::to_valid_utf8(picked));
  }
}

TEST_F(FolderCommands, ImagesWhoseNamesAreNotTextAreLeftOutWithOneLine) {
  folder.write("ok.jpg", "x");
  folder.write("caf\xE9.jpg", "x");
  folder.write("bad\xff.png", "x");
  // Not an image by its extension, so it is missing from the count: the line below reports 2, for
  // the .jpg and the .png.
  folder.write("notes\xff.txt", "x");
  ::testing::internal::CaptureStderr();
  const json reply = reload(folder.str());
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply["imageFiles"], json::array({folder.file("ok.jpg")}));
  EXPECT_EQ(diagnostics, "[folder] 2 image file(s) of " + folder.str() +
                             " left out: their names are not valid UTF-8 text and cannot be shown\n");
}

}  // namespace
}  // namespace qk
