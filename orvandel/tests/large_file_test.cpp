// Huge and hostile files: reading and writing hold a bounded amount of memory
// whatever the file's size, and the image data of a write is copied from the
// old file, never assembled in memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "image_builders.hpp"
#include "image_records.hpp"
#include "io/file_io.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "metadata_update.hpp"
#include "orvandel/orvandel.hpp"
#include "test_files.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

using namespace testing;

constexpr long kPeakLimitKib = 200 * 1024;

struct ChildOutcome {
  int exit_code = -1;
  long peak_kib = 0;
};

// Runs `body` in a forked child, which starts with this small test process's
// memory only, and answers its exit code and largest resident set.
ChildOutcome run_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 98;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// A file of `size` bytes that begins with `head` and holds only zero bytes
// after it, made sparse so that it takes no room on disk.
std::string sparse_file(const ScratchDir& dir, const std::string& name, ByteView head, std::uint64_t size) {
  const std::string path = dir.file(name);
  write_file(path, head);
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("truncate failed");
  return path;
}

std::uint64_t size_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The first `count` bytes of a file too large to read whole in a test.
Bytes head_of(const std::string& path, std::size_t count) {
  const FileDescriptor fd = open_for_reading(path);
  Bytes head(count);
  head.resize(static_cast<std::size_t>(std::max<ssize_t>(::pread(fd.get(), head.data(), count, 0), 0)));
  return head;
}

ImageMetadata some_metadata() {
  ImageMetadata record;
  record.keywords = {"harbour", "dusk"};
  record.xmp = {{"Title", "Harbour"}, {"Subject", "harbour,dusk"}};
  record.exif = {{"UserComment", "{}"}, {"XResolution", "350"}, {"YResolution", "350"}};
  return record;
}

// A JPEG named file that starts FF D8 and has no other FF: before the scans
// went through a fixed window, a read grew its buffer to the whole file
// (3 GiB: 5.3 GB at import; 300 MB: 728 MB) and a write read it whole.
struct HostileCase {
  const char* name;
  std::uint64_t size;
  const char* write_error;
};

class HostileJpeg : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileJpeg, ReadAndWriteStayWithinBoundedMemoryAndLeaveTheFile) {
  ScratchDir dir;
  const HostileCase& hostile = GetParam();
  const std::string path = sparse_file(dir, hostile.name, Bytes{0xFF, 0xD8}, hostile.size);

  const ChildOutcome read = run_in_child([&] {
    const ImageMetadata record = read_metadata(path);
    return record.exif.empty() && record.xmp.empty() && record.keywords.empty() ? 0 : 1;
  });
  EXPECT_EQ(read.exit_code, 0) << "the read failed or found metadata";
  EXPECT_LT(read.peak_kib, kPeakLimitKib) << "reading " << hostile.name;

  const std::string expected = hostile.write_error;
  const ChildOutcome write = run_in_child([&] {
    return error_text([&] { write_metadata(path, some_metadata()); }) == expected ? 0 : 1;
  });
  EXPECT_EQ(write.exit_code, 0) << "the write did not fail with " << expected;
  EXPECT_LT(write.peak_kib, kPeakLimitKib) << "writing " << hostile.name;
  EXPECT_EQ(size_of(path), hostile.size);
  EXPECT_EQ(head_of(path, 4), (Bytes{0xFF, 0xD8, 0, 0}));
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
}

// Measured before the fix, in a process of its own: the 300 MB file's read
// peaked at 547 MiB (24 s) and its write at 292 MiB; the file of 1 GiB + 1
// byte took 2,053 MiB to read (67 s) and 1,030 MiB to fail its write with
// MarkerNotFound.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HostileJpeg,
    ::testing::Values(HostileCase{"300mb.jpg", 300'000'000, "[ERR301] Marker not found: 0x00DA"},
                      HostileCase{"just_over_limit.jpg", kMaxWritableImage + 1, "IO error: File too large (os error 27)"},
                      HostileCase{"3gib.jpg", std::uint64_t{3} << 30, "IO error: File too large (os error 27)"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(HugeImage, AValidJpegWithHugeImageDataIsWrittenWithoutHoldingIt) {
  ScratchDir dir;
  // 250 MB of image data after SOS, all zero and sparse.
  const Bytes head = jpeg_file({jpeg_xmp_segment(build_xmp_packet(some_metadata()))});
  const std::uint64_t size = 250'000'000;
  const std::string path = sparse_file(dir, "big.jpg", head, size);
  const ChildOutcome write = run_in_child([&] {
    write_metadata(path, some_metadata());
    return 0;
  });
  EXPECT_EQ(write.exit_code, 0);
  EXPECT_LT(write.peak_kib, kPeakLimitKib);  // 482 MiB before the image data was copied from the file
  // The rewritten head, then the old image data.
  const Bytes new_head = rewrite_image(ImageFormat::Jpeg, head, some_metadata());
  EXPECT_EQ(size_of(path), new_head.size() + (size - head.size()));
  EXPECT_EQ(head_of(path, new_head.size()), new_head);
  EXPECT_EQ(count_temporary_files(dir.path()), 0);
}

// Segments found through the file's window read as they read from memory:
// across the window's edge, after stray bytes, and a search that goes on too
// far ends as the end of the file does.
TEST(WindowedScan, ReadsLikeMemory) {
  ScratchDir dir;
  const Bytes filler = jpeg_segment(0xE2, Bytes(60000, 0x41));
  ImageMetadata titled;
  titled.xmp["Title"] = "far";
  const Bytes xmp = jpeg_xmp_segment(build_xmp_packet(titled));
  struct Case {
    const char* name;
    Bytes file;
    bool finds_title;
  };
  const Case cases[] = {
      {"across the edge", jpeg_file({filler, filler, filler, filler, xmp}), true},
      {"after stray bytes", jpeg_file({filler, Bytes(5000, 0x00), xmp}), true},
      {"beyond the search", jpeg_file({Bytes(kMaxMarkerSearch + 10, 0x00), xmp}), false},
  };
  for (const Case& test : cases) {
    const std::string path = dir.file("scan.jpg");
    write_file(path, test.file);
    const ImageMetadata from_file = read_metadata(path);
    MemorySource memory(test.file);
    const JpegSegments from_memory = scan_jpeg_segments(memory);
    EXPECT_EQ(from_file.xmp.contains("Title"), test.finds_title) << test.name;
    EXPECT_EQ(from_memory.xmp_packet.has_value(), test.finds_title) << test.name;
  }
}

// A photo's metadata sits in its first few KiB: its read takes about that
// much, not a window after every segment, and a head of large segments is
// read in few, growing reads. Measured before: the photo's head of 1 KiB
// took 1,376,256 bytes (21 reads of 64 KiB); the head of two 60,000-byte
// segments 851,968 bytes.
TEST(WindowedScan, ReadsAboutAsMuchAsTheHeadHolds) {
  ScratchDir dir;
  ImageMetadata titled;
  titled.xmp["Title"] = "near";
  titled.exif["UserComment"] = "{}";
  const Bytes table = jpeg_segment(0xDB, Bytes(65, 0x01));
  const Bytes huffman = jpeg_segment(0xC4, Bytes(180, 0x02));
  const Bytes filler = jpeg_segment(0xE2, Bytes(60000, 0x41));
  const Bytes xmp = jpeg_xmp_segment(build_xmp_packet(titled));
  const Bytes exif = jpeg_exif_segment(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t most;
  };
  Case cases[] = {
      {"a photo's head", jpeg_file({exif, table, table, huffman, huffman, huffman, huffman, xmp}), 32 << 10},
      {"a head of large segments", jpeg_file({exif, filler, filler, xmp}), 3 * 120'000},
  };
  for (Case& test : cases) {
    test.file.insert(test.file.end() - 2, 3u << 20, 0x5A);  // the image data of a photo
    const std::string path = dir.file("photo.jpg");
    write_file(path, test.file);
    const FileDescriptor fd = open_for_reading(path);
    FileSource source(fd.get());
    const ImageMetadata record = read_jpeg_record(source);
    EXPECT_EQ(record.xmp.at("Title"), "near") << test.name;
    EXPECT_EQ(record.exif.at("ImageWidth"), "64") << test.name;
    EXPECT_LE(source.bytes_read(), test.most) << test.name;
  }
}

// What a write puts on disk is byte for byte what the rewrite assembles in
// memory: ranges of the old file joined with the new segments, chunks with
// a wrong CRC given a right one.
TEST(StreamedWrite, WritesTheBytesTheRewriteAssembles) {
  ScratchDir dir;
  Bytes big_scan = jpeg_file({jpeg_segment(0xE0, as_bytes("JFIF")),
                              jpeg_exif_segment(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0})});
  big_scan.insert(big_scan.end() - 2, 3u << 20, 0x5A);  // image data beyond one copy block
  Bytes bad_crc = png_chunk("tEXt", png_text_data("Comment", "old"));
  bad_crc[bad_crc.size() - 1] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes file;
    ImageFormat format;
  };
  const Case cases[] = {
      {"a.jpg", big_scan, ImageFormat::Jpeg},
      {"b.jpg", jpeg_file({}), ImageFormat::Jpeg},
      {"c.png", png_file({bad_crc}, {png_chunk("tEXt", png_text_data("After", "x"))}), ImageFormat::Png},
  };
  for (const Case& test : cases) {
    const std::string path = dir.file(test.name);
    write_file(path, test.file);
    write_metadata(path, some_metadata());
    EXPECT_EQ(read_file(path), rewrite_image(test.format, test.file, some_metadata())) << test.name;
  }
}

}  // namespace
}  // namespace orvandel
