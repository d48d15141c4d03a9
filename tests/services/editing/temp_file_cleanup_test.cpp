/*
 * Checks the removal of leftover files whose names end in _exiftool_temp, for a single image or
 * for a whole folder. Both calls answer JSON with a message and a success flag, and throw
 * CleanupError when the system refuses. The tests work on real files, folders and links in a
 * temporary folder, and look at what survives as closely as at what goes.
 */
#include "services/editing/temp_file_cleanup.h"

#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace qk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using services::CleanupError;
using services::delete_leftover_of;
using services::delete_leftovers_in;

class Cleanup : public ::testing::Test {
 protected:
  test::TempFolder temp;

  // Other exception types pass through and fail the test, so a returned text is known to come from
  // CleanupError.
  std::string failure_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const CleanupError& e) {
      return e.what();
    }
    return "no failure";
  }
};

// The suffix follows the full name with its extension: a.jpg owns a.jpg_exiftool_temp, not
// a_exiftool_temp. A second call finds nothing and answers success false without throwing.
TEST_F(Cleanup, SingleModeRemovesOnlyTheImagesOwnLeftover) {
  const std::string image = temp.write("a.jpg", "image");
  temp.write("a.jpg_exiftool_temp", "leftover");
  temp.write("a_exiftool_temp", "not this one");
  EXPECT_EQ(delete_leftover_of(image), (json{{"message", "文件删除成功"}, {"success", true}}));
  EXPECT_FALSE(fs::exists(image + "_exiftool_temp"));
  EXPECT_TRUE(fs::exists(temp.file("a_exiftool_temp")));
  EXPECT_TRUE(fs::exists(image));
  EXPECT_EQ(delete_leftover_of(image), (json{{"message", "文件不存在"}, {"success", false}}));
}

// A link gives the same error whether its target exists or not, so the link itself is judged and
// not what it points to.
TEST_F(Cleanup, SingleModeRefusesFoldersAndLinksAndFollowsNoLink) {
  const std::string kept = temp.write("kept.jpg", "keep");
  fs::create_directory(temp.file("dir.jpg_exiftool_temp"));
  temp.write("dir.jpg_exiftool_temp/inside", "x");
  fs::create_symlink(kept, temp.file("link.jpg_exiftool_temp"));
  fs::create_symlink(temp.file("nowhere"), temp.file("dangling.jpg_exiftool_temp"));

  EXPECT_EQ(failure_of([&] { delete_leftover_of(temp.file("dir.jpg")); }), "Is a directory (os error 21)");
  EXPECT_EQ(failure_of([&] { delete_leftover_of(temp.file("link.jpg")); }),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(failure_of([&] { delete_leftover_of(temp.file("dangling.jpg")); }),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::exists(temp.file("dir.jpg_exiftool_temp/inside")));
  EXPECT_TRUE(fs::is_symlink(temp.file("link.jpg_exiftool_temp")));
  EXPECT_EQ(test::read_file_bytes(kept), "keep");
}

// The three that go are those starting with x.jpg, with y, and with nothing before the suffix. The
// match is case-sensitive, a name that is not valid UTF-8 is passed over, and folders and links
// stay even when their names match.
TEST_F(Cleanup, FolderModeRemovesMatchingRegularFilesDirectlyInside) {
  temp.write("x.jpg_exiftool_temp", "1");
  temp.write("y_exiftool_temp", "2");
  temp.write("_exiftool_temp", "3");
  temp.write("z_EXIFTOOL_TEMP", "keep");
  temp.write("photo.jpg", "keep");
  temp.write("bad\xff_exiftool_temp", "not valid text");
  fs::create_directory(temp.file("sub_exiftool_temp"));
  temp.write("sub_exiftool_temp/deep_exiftool_temp", "inside a sub-folder");
  const std::string target = temp.write("target.jpg", "target");
  fs::create_symlink(target, temp.file("link_exiftool_temp"));

  EXPECT_EQ(delete_leftovers_in(temp.str()), (json{{"message", "成功删除 3 个临时文件"}, {"success", true}}));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bad\xff_exiftool_temp", "link_exiftool_temp", "photo.jpg",
                                            "sub_exiftool_temp", "target.jpg", "z_EXIFTOOL_TEMP"}));
  EXPECT_TRUE(fs::exists(temp.file("sub_exiftool_temp/deep_exiftool_temp")));
  EXPECT_EQ(test::read_file_bytes(target), "target");
}

// An empty folder is a success with count 0; only a path that is missing or is not a folder
// throws.
TEST_F(Cleanup, FolderModeCountsZeroAndFailsOnlyWhenItCannotList) {
  EXPECT_EQ(delete_leftovers_in(temp.str()), (json{{"message", "成功删除 0 个临时文件"}, {"success", true}}));
  const std::string file = temp.write("plain.txt", "x");
  EXPECT_EQ(failure_of([&] { delete_leftovers_in(file); }), "Not a directory (os error 20)");
  EXPECT_EQ(failure_of([&] { delete_leftovers_in(temp.file("missing")); }), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qk
