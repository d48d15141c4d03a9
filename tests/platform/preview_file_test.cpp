/*
 * Runs read_preview_file on real files in a temporary directory and checks which are served and
 * which refusal the others get. The fixture makes a fresh directory for each test and removes it
 * afterwards. The cases mix small JPEG and PNG files with links, pipes and folders that carry
 * picture names, so a file name alone cannot decide the outcome.
 */
#include "platform/gtk/preview_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qk::platform::gtk {
namespace {

namespace fs = std::filesystem;

class PreviewFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qk-preview-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer.
    // dir is set only after it succeeds; on failure dir stays empty and TearDown has nothing to
    // remove.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  fs::path dir;
};

// The explicit length makes the file 20 bytes long. The size cases rest on it: a limit of 20
// serves the file, a limit of 19 refuses it as too large.
const std::string kJpegStart("\xFF\xD8\xFF\xE0rest of a picture", 20);
const std::string kPngStart("\x89PNG\r\n\x1A\n....", 12);

TEST_F(PreviewFile, ServesOnlyRegularPictureFilesUpToTheLimit) {
  const std::string jpeg = write("a.jpg", kJpegStart);
  const std::string png = write("b.png", kPngStart);
  const std::string text = write("c.jpg", "not a picture at all");
  const std::string empty = write("d.jpg", "");
  const std::string zero_link = (dir / "photo.jpg").string();
  // Reading /dev/zero never reaches an end, so the refusal has to come from the kind of file the
  // link leads to.
  fs::create_symlink("/dev/zero", zero_link);
  const std::string pipe = (dir / "pipe.jpg").string();
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (dir / "folder.jpg").string();
  fs::create_directory(folder);

  struct Case {
    std::string path;
    std::size_t limit;
    std::variant<std::string_view, PreviewRefusal> expected;  // media type or refusal
  };
  const Case cases[] = {
      {jpeg, kMaxPreviewBytes, std::string_view("image/jpeg")},
      {png, kMaxPreviewBytes, std::string_view("image/png")},
      {jpeg, kJpegStart.size(), std::string_view("image/jpeg")},
      {jpeg, kJpegStart.size() - 1, PreviewRefusal::too_large},
      {text, kMaxPreviewBytes, PreviewRefusal::not_an_image},
      {empty, kMaxPreviewBytes, PreviewRefusal::not_an_image},
      {zero_link, kMaxPreviewBytes, PreviewRefusal::not_an_image},
      {pipe, kMaxPreviewBytes, PreviewRefusal::not_an_image},
      {folder, kMaxPreviewBytes, PreviewRefusal::not_an_image},
      {(dir / "missing.jpg").string(), kMaxPreviewBytes, PreviewRefusal::unreadable},
  };
  for (const auto& c : cases) {
    const auto outcome = read_preview_file(c.path, c.limit);
    // The alternative held by expected picks the branch: a media type means the file must be
    // served, a refusal means it must not.
    if (const auto* type = std::get_if<std::string_view>(&c.expected)) {
      const auto* image = std::get_if<PreviewImage>(&outcome);
      ASSERT_NE(image, nullptr) << c.path;
      EXPECT_EQ(image->media_type, *type) << c.path;
      // The bytes must come back unchanged; the one PNG case is told apart by its path.
      EXPECT_EQ(image->bytes, c.path == png ? kPngStart : kJpegStart) << c.path;
    } else {
      const auto* refusal = std::get_if<PreviewRefusal>(&outcome);
      ASSERT_NE(refusal, nullptr) << c.path;
      EXPECT_EQ(*refusal, std::get<PreviewRefusal>(c.expected)) << c.path;
    }
  }
}

}  // namespace
}  // namespace qk::platform::gtk
