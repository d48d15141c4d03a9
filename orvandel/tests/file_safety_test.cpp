// A write either replaces the image whole or leaves it byte for byte as it
// was, with no temporary file behind, whatever fails and whoever else writes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "image_builders.hpp"
#include "io/temp_file.hpp"
#include "orvandel/orvandel.hpp"
#include "test_files.hpp"

namespace orvandel {
namespace {

using namespace testing;

// The same title goes into the first keyword, XMP, IPTC and the EXIF comment, so a test can tell
// whether all parts of a file came from one write.
ImageMetadata some_metadata(const std::string& title) {
  ImageMetadata record;
  record.keywords = {title, "k"};
  record.xmp["Title"] = record.iptc["Title"] = title;
  record.exif["UserComment"] = title;
  return record;
}

TEST(TemporaryName, KeepsTheStemAndEndsInTmpB) {
  EXPECT_EQ(temporary_name_for("/d/IMG_01.jpg", "r"), "/d/IMG_01.r.tmp_b");
  // The dot in the directory name must not be taken for the start of an extension.
  EXPECT_EQ(temporary_name_for("/d.x/README", "r"), "/d.x/README.r.tmp_b");
}

// File names of exactly 255 bytes, the most a file system takes: ASCII, and Chinese with an
// ASCII lead so that the cut falls inside a three-byte character.
std::string longest_name(bool chinese, const std::string& extension) {
  // With ".jpg", the Chinese name is 2 bytes of "xy", 83 characters of 3 bytes and 4 bytes of
  // extension, exactly 255. The "z" padding fills what whole characters cannot.
  if (!chinese) return std::string(255 - extension.size(), 'a') + extension;
  std::string name = "xy";
  while (name.size() + 3 + extension.size() <= 255) name += "\u56FE";
  return name + std::string(255 - name.size() - extension.size(), 'z') + extension;
}

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the sequence length: 110 means 2, 1110 means 3 and
    // 11110 means 4. Length 0 marks a byte that cannot start a character, such as a stray
    // continuation byte left by a bad cut.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(TemporaryName, StaysWithinTheNameLimitAndCutsOnlyWholeCharacters) {
  for (const bool chinese : {false, true}) {
    const std::string name = longest_name(chinese, ".jpg");
    ASSERT_EQ(name.size(), 255u);
    const std::string temporary = temporary_name_for("/d/" + name, "k3J9xQ2a");
    const std::string file = temporary.substr(3);
    EXPECT_EQ(file.size() <= 255, true) << file.size();
    EXPECT_TRUE(file.ends_with(".k3J9xQ2a.tmp_b")) << file;
    // The suffix ".k3J9xQ2a.tmp_b" has 15 bytes, which leaves 240 for the stem. In the Chinese
    // name, 2 + 3 * 79 = 239, so a cut at 240 would split the next character and must move back.
    EXPECT_TRUE(name.starts_with(file.substr(0, file.size() - 15))) << file;
    EXPECT_TRUE(valid_utf8(file)) << file;
  }
}

TEST(LongestNames, AreWrittenAndLeaveNoTemporaryFile) {
  for (const bool chinese : {false, true}) {
    for (const auto& [extension, image] : {std::pair{std::string(".jpg"), jpeg_file({})},
                                           std::pair{std::string(".png"), png_file({})}}) {
      ScratchDir dir;
      const std::string path = dir.file(longest_name(chinese, extension));
      write_file(path, image);
      EXPECT_EQ(error_text([&] { write_metadata(path, some_metadata("长名")); }), "no error") << path;
      EXPECT_EQ(read_metadata(path).xmp["Title"], "长名");
      EXPECT_EQ(count_temporary_files(dir.path()), 0);
    }
  }
}

class InjectedFailure : public ::testing::TestWithParam<ReplaceStep> {};

TEST_P(InjectedFailure, LeavesTheImageAsItWas) {
  ScratchDir dir;
  for (const Bytes& image : {jpeg_file({}), png_file({})}) {
    const std::string path = dir.file(image[0] == 0xFF ? "a.jpg" : "a.png");
    write_file(path, image);
    inject_replace_failure(GetParam());
    EXPECT_THROW(write_metadata(path, some_metadata("t")), MetadataError);
    // The failure is cleared before the checks so that it does not carry over to the next image or
    // to another test.
    inject_replace_failure(std::nullopt);
    EXPECT_EQ(read_file(path), image);
    EXPECT_EQ(count_temporary_files(dir.path()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EachStep, InjectedFailure,
                         ::testing::Values(ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::SetMode,
                                           ReplaceStep::Sync, ReplaceStep::Close, ReplaceStep::Rename));

// The program ends through std::quick_exit when its window closes; a write in
// the middle of its replacement must not leave the temporary file behind.
TEST(EndedProcess, LeavesTheImageAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir.file("a.jpg");
  const Bytes image = jpeg_file({});
  write_file(path, image);
  // Fork copies unwritten output buffers into the child; flushing first keeps their content from
  // being printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    observe_replace_steps([](ReplaceStep step) {
      // quick_exit runs no destructors, so the temporary file cannot be removed by an object going
      // out of scope. Status 7 tells the parent that the write really got as far as the sync.
      if (step == ReplaceStep::Sync) std::quick_exit(7);
    });
    write_metadata(path, some_metadata("t"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "the write did not reach the sync";
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
}

TEST(FailedWrite, ContentErrorsTouchNothing) {
  ScratchDir dir;
  const std::string path = dir.file("bad.jpg");
  // The length is given because the literal contains NUL bytes. Eight bytes are enough for a
  // header, but "XX" names no byte order, so the write fails on the content.
  Bytes image = jpeg_file({jpeg_exif_segment(as_bytes(std::string_view("XXXX\0\0\0\x08", 8)))});
  write_file(path, image);
  EXPECT_THROW(write_metadata(path, some_metadata("t")), MetadataError);
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
}

TEST(ConcurrentWrites, NeverMixBytes) {
  ScratchDir dir;
  const std::string jpg = dir.file("IMG_01.jpg"), png = dir.file("IMG_01.png");
  write_file(jpg, jpeg_file({}));
  write_file(png, png_file({}));
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        try {
          // Odd writers share the JPEG and even ones the PNG, four threads each. Both images have
          // the stem IMG_01, so their temporary names differ only in the middle part.
          write_metadata(i % 2 ? jpg : png, some_metadata("w" + std::to_string(i) + "-" + std::to_string(round)));
        } catch (const MetadataError&) {
          // An exception leaving a thread function would end the whole program, so failures are
          // counted and checked after the joins.
          ++failures;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
  for (const std::string& path : {jpg, png}) {
    const ImageMetadata record = read_metadata(path);
    // Whole writes only: the title, keywords and comment of one and the same write.
    ASSERT_EQ(record.keywords.size(), 2u) << path;
    EXPECT_EQ(record.xmp.at("Title"), record.keywords[0]) << path;
    EXPECT_EQ(record.exif.at("UserComment"), record.keywords[0]) << path;
  }
}

// A small file system of its own, where the disk fills up mid-write.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const ScratchDir& dir) : path_(dir.file("small")) {
    std::filesystem::create_directory(path_);
    // Mounting usually needs privileges. A refusal is only recorded, so that the test can skip
    // itself and the destructor does not unmount what was never mounted.
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(FullDisk, LeavesTheImageAsItWas) {
  ScratchDir dir;
  // Declared after the scratch directory and therefore destroyed first, so the mount is gone
  // before the directory around it is cleaned up.
  SmallFileSystem small(dir);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The large segment means that a second copy of the image needs over 60,000 bytes, which the
  // filled disk no longer has.
  Bytes image = jpeg_file({jpeg_segment(0xE2, Bytes(60000, 7))});
  const std::string path = small.file("full.jpg");
  write_file(path, image);
  // Fill the rest of the disk.
  const std::string filler = small.file("filler");
  {
    std::FILE* out = std::fopen(filler.c_str(), "wb");
    const std::vector<char> block(4096, 0);
    // fwrite may only buffer the data, so each block is flushed to make the full disk show itself
    // here and end the loop.
    while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
    }
    std::fclose(out);
  }
  const std::string error = [&] {
    try {
      write_metadata(path, some_metadata("t"));
    } catch (const MetadataError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  }();
  EXPECT_EQ(error, "IO error: No space left on device (os error 28)");
  EXPECT_EQ(read_file(path), image);
  // Looks inside the small file system, where the image lies, not in the scratch directory around
  // it.
  EXPECT_EQ(count_temporary_files(std::filesystem::path(path).parent_path()), 0);
}

}  // namespace
}  // namespace orvandel
