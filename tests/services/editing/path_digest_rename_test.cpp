/*
 * Checks the renaming of a file to the SHA-1 digest of its own path text, keeping folder and
 * extension. digest_path works out the new path from text alone, and rename_to_digest then moves
 * the file and answers JSON with a status and a path. Expected digests come from the sha1sum tool,
 * so the code is not measured against itself. The tests on real files add that an occupied target
 * name is left alone.
 */
#include "services/editing/path_digest_rename.h"

#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using services::digest_path;
using services::rename_to_digest;

// The digest of a text as an outside tool computes it.
std::string sha1sum(const std::string& text) {
  // printf %s adds no line feed, which would otherwise be digested too. The output starts with 40
  // hex digits, followed by the file name column.
  const auto out = test::run_tool("printf %s " + test::shell_quote(text) + " | sha1sum");
  EXPECT_EQ(out.exit_code, 0);
  return out.out.substr(0, 40);
}

struct NameCase {
  const char* path;
  const char* suffix;  // what follows the digest in the new name; null: not a file name
  const char* folder;  // the new path's folder
};

// A trailing slash or "/." is skipped when finding the name, yet it still counts in the digest:
// "/photos/x.jpg/" keeps ".jpg" but digests the text with its slash. A leading dot starts no
// extension, and a lone final dot is dropped.
TEST(DigestPath, KeepsTheFolderAndTheLastNonEmptyExtension) {
  for (const NameCase& c : {
           NameCase{"/photos/x.JPG", ".JPG", "/photos/"},
           NameCase{"/photos/a.tar.gz", ".gz", "/photos/"},
           NameCase{"/photos/.hidden", "", "/photos/"},
           NameCase{"/photos/name.", "", "/photos/"},
           NameCase{"/photos/plain", "", "/photos/"},
           NameCase{"/photos/x.jpg/", ".jpg", "/photos/"},
           NameCase{"/photos/x.jpg/.", ".jpg", "/photos/"},
           NameCase{"relative.png", ".png", ""},
           NameCase{"/top.jpg", ".jpg", "/"},
           NameCase{"/photos/中文.jpeg", ".jpeg", "/photos/"},
           NameCase{"", nullptr, nullptr},
           NameCase{"/", nullptr, nullptr},
           NameCase{"/photos/..", nullptr, nullptr},
       }) {
    SCOPED_TRACE(c.path);
    const auto result = digest_path(c.path);
    if (c.suffix == nullptr) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.folder + sha1sum(c.path) + c.suffix);
  }
}

TEST(DigestPath, TheExactTextIsDigested) {
  EXPECT_NE(digest_path("/photos/a.jpg"), digest_path("/photos/A.jpg"));
  EXPECT_NE(digest_path("/photos/a.jpg"), digest_path("/photos//a.jpg"));
  // "/one/" and "/two/" are both five characters long, so this compares the names without their
  // folders and shows that the folder takes part in the digest.
  EXPECT_NE(digest_path("/one/a.jpg")->substr(5), digest_path("/two/a.jpg")->substr(5));
  EXPECT_EQ(digest_path("/one/a.jpg"), digest_path("/one/a.jpg"));
}

class RenameToDigest : public ::testing::Test {
 protected:
  test::TempFolder temp;
};

TEST_F(RenameToDigest, MovesTheFileAndAnswersTheNewPath) {
  const std::string path = temp.write("x.JPG", "picture");
  const json result = rename_to_digest(path);
  const std::string moved = temp.str() + "/" + sha1sum(path) + ".JPG";
  EXPECT_EQ(result, (json{{"status", "success"}, {"filePath", moved}}));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(test::read_file_bytes(moved), "picture");
}

TEST_F(RenameToDigest, AnExistingFileAtTheNewNameIsNeverReplaced) {
  const std::string path = temp.write("a.jpg", "mine");
  // Occupying the computed name beforehand forces the collision. The answer then carries the old
  // path, since the file has not moved.
  const std::string taken = *digest_path(path);
  test::write_file_bytes(taken, "someone else's");
  EXPECT_EQ(rename_to_digest(path),
            (json{{"status", "error"}, {"filePath", path}, {"message", "File exists (os error 17)"}}));
  EXPECT_EQ(test::read_file_bytes(path), "mine");
  EXPECT_EQ(test::read_file_bytes(taken), "someone else's");
}

TEST_F(RenameToDigest, FailuresAnswerTheReasonAndTheStoredPath) {
  const std::string gone = temp.file("gone.jpg");
  EXPECT_EQ(rename_to_digest(gone),
            (json{{"status", "error"}, {"filePath", gone}, {"message", "No such file or directory (os error 2)"}}));
  // ".." names no file, so this is refused with its own text rather than a system error.
  EXPECT_EQ(rename_to_digest(temp.str() + "/.."),
            (json{{"status", "error"}, {"filePath", temp.str() + "/.."}, {"message", "Invalid file path"}}));
}

TEST_F(RenameToDigest, FallbackMoveNeverReplacesEither) {
  // The move used where the file system refuses a no-replace rename: a link, then an unlink.
  const std::string from = temp.write("from.jpg", "from");
  const std::string to = temp.write("to.jpg", "to");
  // The error number is returned, not thrown. A link fails with EEXIST when the target exists, so
  // the unlink must not follow and both files keep their bytes.
  EXPECT_EQ(services::move_without_replacing(from, to), EEXIST);
  EXPECT_EQ(test::read_file_bytes(from), "from");
  EXPECT_EQ(test::read_file_bytes(to), "to");
}

}  // namespace
}  // namespace qk
