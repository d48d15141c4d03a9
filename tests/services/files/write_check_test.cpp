/*
 * Tests the check made before an image is written: it answers nothing when the write can go ahead,
 * and otherwise a text with the reason. The fixture makes a folder with one image and knows the
 * name the check uses for its test file there. A table of cases changes files or permissions and
 * compares the text, in the order in which the checks decide. The other tests look at what the
 * check leaves behind, how it treats links, and whether a real metadata write agrees with its
 * answer.
 */
#include "services/files/file_service.h"

#include "support/temp_folder.h"
#include "support/run_tool.h"
#include "support/image_fixtures.h"
#include "support/tmpfs_mount.h"
#include "support/unprivileged.h"

#include <orvandel/orvandel.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace qk {
namespace {

namespace fs = std::filesystem;
using services::check_file_writable;
using services::kWriteTestFileName;

// Runs the check as an unprivileged user, so folder permissions apply even when the tests run as
// root. Answers the failure text, or "" for success.
std::string check_without_privileges(const std::string& path) {
  return test::run_without_privileges([&] { return check_file_writable(path).value_or(""); });
}

// The members are public because the case table's functions, which are not members, change and
// read them. They are initialised in the order of declaration: folder needs temp, and image and
// probe need folder.
class WriteCheck : public ::testing::Test {
 public:
  test::TempFolder temp;
  std::string folder = temp.file("photos");
  std::string image = folder + "/picture.jpg";
  // The place where the check puts its test file; tests occupy it beforehand or look there for
  // leftovers.
  std::string probe = folder + "/" + kWriteTestFileName;

  void SetUp() override {
    fs::create_directory(folder);
    // The content is no picture, so passing the check does not depend on the file being decodable.
    test::write_file_bytes(image, "not really a picture");
    // Reachable by the unprivileged user the folder case runs as.
    fs::permissions(temp.path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    // Both folders get mode 0755: other users need the execute bit on each of them to reach the
    // image, while writing stays with the owner.
    fs::permissions(folder, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  }
};

struct FailureCase {
  const char* name;
  // Runs after SetUp, so it changes a folder that is already complete.
  std::function<void(WriteCheck&)> arrange;
  std::function<std::string(const WriteCheck&)> expected;
  // True runs the check as an ordinary user, because root may write to a folder whatever its
  // permission bits say. The read-only file needs no such switch: it must be reported even to
  // root, whose write would succeed.
  bool unprivileged;
};

class WriteCheckFailures : public WriteCheck, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteCheckFailures, AnswersTheFirstFailingCheck) {
  GetParam().arrange(*this);
  const std::string text =
      GetParam().unprivileged ? check_without_privileges(image) : check_file_writable(image).value_or("");
  EXPECT_EQ(text, GetParam().expected(*this));
}

// In the order of the checks: the first that applies decides.
INSTANTIATE_TEST_SUITE_P(
    InOrder, WriteCheckFailures,
    ::testing::Values(
        FailureCase{"missing_file", [](WriteCheck& t) { fs::remove(t.image); },
                    [](const WriteCheck& t) { return "文件不存在: " + t.image; }, false},
        FailureCase{"missing_and_folder_unwritable",
                    [](WriteCheck& t) {
                      // Two things are wrong here at once; the missing file must be the one
                      // reported.
                      fs::remove(t.image);
                      fs::permissions(t.folder, fs::perms::owner_read | fs::perms::owner_exec);
                    },
                    [](const WriteCheck& t) { return "文件不存在: " + t.image; }, false},
        FailureCase{"read_only_file",
                    [](WriteCheck& t) { fs::permissions(t.image, fs::perms::owner_read | fs::perms::group_read); },
                    [](const WriteCheck& t) { return "文件是只读的，无法写入: " + t.image; }, false},
        FailureCase{"unwritable_folder",
                    [](WriteCheck& t) {
                      // Opens the image to everyone, so that the file's own permissions cannot be
                      // what fails and the folder decides.
                      fs::permissions(t.image, fs::perms::all);
                      fs::permissions(t.folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
                    },
                    [](const WriteCheck& t) { return "目录没有写入权限: " + t.folder + " (Permission denied (os error 13))"; },
                    true},
        FailureCase{"link_at_the_test_name",
                    [](WriteCheck& t) { fs::create_symlink(t.temp.file("elsewhere"), t.probe); },
                    [](const WriteCheck& t) { return "目录没有写入权限: " + t.folder + " (File exists (os error 17))"; },
                    false},
        FailureCase{"folder_at_the_test_name", [](WriteCheck& t) { fs::create_directory(t.probe); },
                    [](const WriteCheck& t) { return "目录没有写入权限: " + t.folder + " (File exists (os error 17))"; },
                    false},
        FailureCase{"hard_link_at_the_test_name",
                    [](WriteCheck& t) {
                      // A hard link looks like a plain file, and a plain leftover is removed
                      // without complaint; the link count is what tells them apart. This case must
                      // be refused.
                      test::write_file_bytes(t.temp.file("keep.txt"), "keep me");
                      fs::create_hard_link(t.temp.file("keep.txt"), t.probe);
                    },
                    [](const WriteCheck& t) { return "目录没有写入权限: " + t.folder + " (File exists (os error 17))"; },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteCheck, WritableImagePassesAndLeavesNoTestFile) {
  EXPECT_EQ(check_file_writable(image), std::nullopt);
  // symlink_status does not follow links, so even a dangling link left at the name would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
  // The check must not empty or alter the image while finding out whether it can be written.
  EXPECT_EQ(test::read_file_bytes(image), "not really a picture");
}

// An empty file is no obstacle to writing, although the thumbnail code refuses it.
TEST_F(WriteCheck, EmptyImagePasses) {
  test::write_file_bytes(image, "");
  EXPECT_EQ(check_file_writable(image), std::nullopt);
}

TEST_F(WriteCheck, LeftoverPlainTestFileIsRemovedAndPasses) {
  // Stands for a test file that an earlier run did not get to remove; it must not block later
  // checks.
  test::write_file_bytes(probe, "left over");
  EXPECT_EQ(check_file_writable(image), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
}

TEST_F(WriteCheck, RefusedLinksLeaveTheirTargetsAlone) {
  const std::string target = temp.file("elsewhere");
  test::write_file_bytes(target, "precious");
  fs::create_symlink(target, probe);
  ASSERT_TRUE(check_file_writable(image).has_value());
  EXPECT_EQ(test::read_file_bytes(target), "precious");
  // The link itself must stay too: what the check did not create, it does not remove.
  EXPECT_TRUE(fs::is_symlink(probe));

  // Removes the symbolic link, not its target, which the hard link on the next line still needs.
  // Through that link a truncation at the probe's name would show in the target.
  fs::remove(probe);
  fs::create_hard_link(target, probe);
  ASSERT_TRUE(check_file_writable(image).has_value());
  EXPECT_EQ(test::read_file_bytes(target), "precious");
}

TEST_F(WriteCheck, DanglingLinkAtTheTestNameCreatesNothingThroughIt) {
  const std::string target = temp.file("never-created");
  // Creating a file by following this link would make the target appear, so its absence proves
  // that the link was not followed.
  fs::create_symlink(target, probe);
  EXPECT_TRUE(check_file_writable(image).has_value());
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(WriteCheck, ImageReachedThroughALinkIsCheckedThroughIt) {
  const std::string link = temp.file("link.jpg");
  fs::create_symlink(image, link);
  EXPECT_EQ(check_file_writable(link), std::nullopt);
  fs::remove(image);
  // With the image gone the link points nowhere. The text names the path as it was passed in, not
  // the target.
  EXPECT_EQ(check_file_writable(link), "文件不存在: " + link);
}

// A write through a link replaces the file the link points at, beside it: the check must probe
// that folder, not the link's. Two file systems, one of them read-only, tell the folders apart.
TEST_F(WriteCheck, ALinkedImageIsCheckedWhereTheWriteWillWrite) {
  test::TmpfsMount writable(temp.path() / "writable");
  test::TmpfsMount read_only(temp.path() / "read-only");
  // Mounting needs rights that the machine running the tests may not give, so the test is skipped,
  // not failed.
  if (!writable.mounted() || !read_only.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Real JPEGs are needed here, because the metadata write below has to succeed on one of them.
  test::write_jpeg(writable.file("photo.jpg"), 8, 8);
  test::write_jpeg(read_only.file("photo.jpg"), 8, 8);
  fs::create_symlink(read_only.file("photo.jpg"), writable.file("to-read-only.jpg"));
  fs::create_symlink(writable.file("photo.jpg"), read_only.file("to-writable.jpg"));
  // Must come after the files and links are made, since nothing can be created on this file system
  // afterwards.
  ASSERT_TRUE(read_only.make_read_only());

  struct Case {
    std::string link;
    // The expected answer: a text naming the target's folder, or nullopt if the write can go
    // ahead.
    std::optional<std::string> check;
  };
  const Case cases[] = {
      {writable.file("to-read-only.jpg"),
       "目录没有写入权限: " + read_only.str() + " (Read-only file system (os error 30))"},
      {read_only.file("to-writable.jpg"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_file_writable(c.link), c.check) << c.link;
    // The write agrees with the check.
    bool written = true;
    // Writes through the same link the check was given, so both have to resolve it to the same
    // folder.
    try {
      orvandel::ImageMetadata record = orvandel::new_image_metadata();
      record.xmp["Title"] = "t";
      orvandel::write_metadata(c.link, record);
    } catch (const orvandel::MetadataError&) {
      written = false;
    }
    // The write must succeed exactly when the check had nothing to report.
    EXPECT_EQ(written, !c.check.has_value()) << c.link;
  }
}

TEST_F(WriteCheck, BareFileNameIsTestedInTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is put back before the results are
  // compared; other tests could otherwise run in a folder that gets deleted.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const auto result = check_file_writable("picture.jpg");
  // Must be looked up before the working folder is restored, because the name is relative.
  const bool leftover = fs::exists(fs::symlink_status(kWriteTestFileName));
  fs::current_path(before);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(leftover);
}

TEST_F(WriteCheck, TrailingSeparatorOnTheFolderIsNotDoubled) {
  // The folder text is shown as the path gives it, without a second separator.
  const std::string doubled = folder + "//picture.jpg";
  // The folder at the test file's name forces a failure, since the folder's text is shown in no
  // other answer.
  fs::create_directory(probe);
  EXPECT_EQ(check_file_writable(doubled).value_or(""), "目录没有写入权限: " + folder + " (File exists (os error 17))");
}

// "/" has no folder above it in which a test file could be tried, and the answer is success.
TEST_F(WriteCheck, RootPathPassesUntested) { EXPECT_EQ(check_file_writable("/"), std::nullopt); }

}  // namespace
}  // namespace qk
