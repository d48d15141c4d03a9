/*
 * Tests replacing a file as a whole: the writer fills a temporary file, and the target takes the
 * new contents only when that succeeds. Each test works in its own folder and checks the target's
 * contents or type, the error text, or both. Most also count the folder's entries, which reveals a
 * temporary file left behind.
 */
#include "utils/replace_file.h"

#include "support/child_run.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qk {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  test::TempFolder temp;
  std::string path = temp.file("sheet.csv");

  // Counts the top level only, so a subfolder is one entry whatever it holds.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
  }
};

TEST_F(ReplaceFile, CreatesANewFile) {
  utils::replace_file_contents(path, "a,b\n");
  EXPECT_EQ(test::read_file_bytes(path), "a,b\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFile, ReplacesAnOldFileWholeAndKeepsItsPermissions) {
  // The old contents are much longer than the new, so a write in place without truncation would
  // leave a tail of x's.
  test::write_file_bytes(path, std::string(10000, 'x'));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  utils::replace_file_contents(path, "short\n");
  EXPECT_EQ(test::read_file_bytes(path), "short\n");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(), 1u);
}

// A rename onto the link's own path would turn the link into a plain file, so the link has to be
// followed to its target first.
TEST_F(ReplaceFile, LinkKeepsPointingAtTheReplacedFile) {
  fs::create_directory(temp.file("real"));
  const std::string target = temp.file("real/sheet.csv");
  test::write_file_bytes(target, "old\n");
  fs::create_symlink(target, path);
  utils::replace_file_contents(path, "new\n");
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(test::read_file_bytes(target), "new\n");
  EXPECT_EQ(entries(), 2u);  // the link and the folder; the temporary file went with the rename
}

// The writer fails after writing half its text. Its exception must reach the caller, with the old
// file untouched.
TEST_F(ReplaceFile, FailedWriterLeavesTheOldFileAndNoTemporaryFile) {
  test::write_file_bytes(path, "old contents\n");
  EXPECT_THROW(utils::replace_file(path,
                                      [](const std::string& temp_path) {
                                        test::write_file_bytes(temp_path, "half");
                                        throw utils::FileWriteError("disk full");
                                      }),
               utils::FileWriteError);
  EXPECT_EQ(test::read_file_bytes(path), "old contents\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFile, MissingFolderFailsWithTheSystemText) {
  try {
    utils::replace_file_contents(temp.file("gone/sheet.csv"), "x");
    // FAIL() returns from the test and throws nothing, so the catch below cannot swallow it.
    FAIL() << "no failure";
  } catch (const utils::FileWriteError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

TEST_F(ReplaceFile, FolderAtThePathIsLeftAloneAndNothingIsLeftBehind) {
  fs::create_directory(path);
  try {
    utils::replace_file_contents(path, "x");
    FAIL() << "no failure";
  } catch (const utils::FileWriteError& e) {
    EXPECT_STREQ(e.what(), "Is a directory (os error 21)");
  }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(entries(), 1u);
}

// The program ends through std::quick_exit when its window closes; a write still running must
// not leave its temporary file behind.
TEST_F(ReplaceFile, EndingTheProcessMidWriteRemovesTheTemporaryFile) {
  test::write_file_bytes(path, "old sheet");
  // The write runs in a child because quick_exit ends the whole process. It runs no destructors,
  // so cleanup by stack unwinding would not happen here; for the same reason the child does not
  // remove the folder that the parent inspects afterwards.
  const auto outcome = test::run_in_child([&] {
    utils::replace_file(path, [](const std::string& temp_path) {
      test::write_file_bytes(temp_path, "half a sheet");
      std::quick_exit(7);
    });
  });
  // Code 7 shows that the child got as far as the quick_exit inside the writer.
  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(test::read_file_bytes(path), "old sheet");
  EXPECT_EQ(entries(), 1u) << "a temporary file was left behind";
}

}  // namespace
}  // namespace qk
