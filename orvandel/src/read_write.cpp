/*
 * Decides how an image file is opened, read into one metadata record and rewritten. An open first
 * passes an 8-byte probe that rewinds the descriptor, and then the extension picks the PNG or the
 * JPEG branch. PNG chunks are pulled from the descriptor through a small buffer, while a JPEG
 * record is put together from the EXIF block, the frame header and the XMP packet, in that order.
 * A write takes the same open and probe, turns the new metadata into a plan against the old bytes,
 * and hands the plan to the file replacement while the old descriptor is still open.
 */
#include "orvandel/read_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "exif/exif_codec.hpp"
#include "image_records.hpp"
#include "io/file_io.hpp"
#include "io/temp_file.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "metadata_update.hpp"
#include "png/png_chunks.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

// A file's chunks read through a buffer, the data of unwanted chunks
// skipped by seeking.
class FileChunkInput final : public ChunkInput {
 public:
  // Counting starts at the descriptor's current position, so the probe must have rewound it first.
  // The offset check also rejects a descriptor that cannot seek, which skip() relies on.
  explicit FileChunkInput(int fd) : fd_(fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw MetadataError::io_errno(errno);
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) throw MetadataError::io_errno(errno);
    remaining_ = info.st_size > position ? static_cast<std::uint64_t>(info.st_size - position) : 0;
  }

  // The descriptor always stands just after the buffered bytes, and the next bytes to hand out are
  // those from at_ to filled_. A false return may follow a partial copy into `into`.
  bool read(std::uint8_t* into, std::size_t size) override {
    while (size > 0) {
      if (at_ == filled_) {
        // With the buffer empty, a large request goes straight to its destination and saves a
        // copy. Smaller ones, such as chunk headers, share one 8192-byte read.
        if (size >= sizeof buffer_) {
          const std::size_t got = read_up_to(fd_, into, size);
          remaining_ -= std::min<std::uint64_t>(remaining_, got);
          return got == size;
        }
        filled_ = read_up_to(fd_, buffer_, sizeof buffer_);
        at_ = 0;
        if (filled_ == 0) return false;
      }
      const std::size_t take = std::min(size, filled_ - at_);
      std::memcpy(into, buffer_ + at_, take);
      at_ += take;
      into += take;
      size -= take;
      // The minimum keeps the unsigned count from wrapping when the file has grown since its size
      // was taken.
      remaining_ -= std::min<std::uint64_t>(remaining_, take);
    }
    return true;
  }

  bool skip(std::uint64_t size) override {
    // Seeking past the end of a file succeeds, so a skip that is too long has to be caught here,
    // before anything moves.
    if (size > remaining_) return false;
    // Buffered bytes go first and only the rest is seeked over. With at_ 33, filled_ 8192 and a
    // skip of 10000, 8159 bytes come from the buffer and the seek covers 1841.
    const std::size_t buffered = std::min<std::uint64_t>(size, filled_ - at_);
    at_ += buffered;
    remaining_ -= size;
    const std::uint64_t rest = size - buffered;
    if (rest > 0 && ::lseek(fd_, static_cast<off_t>(rest), SEEK_CUR) < 0) throw MetadataError::io_errno(errno);
    return true;
  }

  std::uint64_t remaining() const override { return remaining_; }

 private:
  // Borrowed and not closed here; the descriptor must stay open as long as this object is used.
  int fd_;
  std::uint8_t buffer_[8192];
  std::size_t at_ = 0, filled_ = 0;
  // Counts unread buffered bytes as well as those still in the file.
  std::uint64_t remaining_ = 0;
};

// Opens the image and checks that it has at least 8 bytes.
FileDescriptor open_and_probe(const std::string& path) {
  FileDescriptor fd = open_image(path);
  std::uint8_t probe[8];
  std::size_t got = 0;
  try {
    got = read_up_to(fd.get(), probe, sizeof probe);
  } catch (const MetadataError& error) {
    // Permission errors on the first read are reported with the path, which the plain errno error
    // lacks.
    if (error.io_code().value() == EACCES || error.io_code().value() == EPERM) {
      throw MetadataError(MetadataErrorKind::PermissionDenied, path);
    }
    throw;
  }
  if (got < sizeof probe) throw MetadataError(MetadataErrorKind::FileCorrupted, path);
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) throw MetadataError::io_errno(errno);
  return fd;
}

}  // namespace

ImageMetadata read_jpeg_record(ByteSource& source, bool unescape_xmp, std::optional<std::string>* xmp_packet) {
  const JpegSegments segments = scan_jpeg_segments(source);
  ImageMetadata metadata = new_image_metadata();
  if (segments.exif_block) {
    // A damaged EXIF block does not fail the read: the assignment is not reached, and the frame
    // size and XMP still fill the record.
    try {
      metadata.exif = parse_exif_block(*segments.exif_block).fields;
    } catch (const MetadataError&) {
    }
    auto x = metadata.exif.find("PixelXDimension");
    auto y = metadata.exif.find("PixelYDimension");
    if (x != metadata.exif.end() && y != metadata.exif.end()) {
      // Both texts are copied before the insertions below, so neither depends on an iterator
      // staying valid.
      const std::string width = x->second, height = y->second;
      metadata.exif["ImageWidth"] = width;
      metadata.exif["ImageHeight"] = height;
    }
  }
  // If either size is missing, both are taken from the frame, so width and height come from one
  // place.
  if (!metadata.exif.contains("ImageWidth") || !metadata.exif.contains("ImageHeight")) {
    if (auto frame = scan_frame_dimensions(source)) {
      metadata.exif["ImageWidth"] = std::to_string(frame->width);
      metadata.exif["ImageHeight"] = std::to_string(frame->height);
    }
  }
  if (segments.xmp_packet) {
    // Left untouched when the file has no packet, so the caller's value has to start out empty.
    if (xmp_packet != nullptr) *xmp_packet = utf8_lossy(*segments.xmp_packet);
    if (unescape_xmp) {
      apply_xmp_packet_unescaped(*segments.xmp_packet, metadata);
    } else {
      apply_xmp_packet(*segments.xmp_packet, metadata);
    }
  }
  return metadata;
}

// Entries of `given` win name by name, and names it lacks survive. Keywords are replaced as a
// whole list, so an empty list keeps the old ones and cannot clear them.
ImageMetadata merge_records(const ImageMetadata& existing, const ImageMetadata& given) {
  ImageMetadata merged = existing;
  for (const auto& [name, text] : given.exif) merged.exif[name] = text;
  for (const auto& [name, text] : given.iptc) merged.iptc[name] = text;
  for (const auto& [name, text] : given.xmp) merged.xmp[name] = text;
  if (!given.keywords.empty()) merged.keywords = given.keywords;
  return merged;
}

ImageMetadata read_metadata(const std::string& path) {
  FileDescriptor fd = open_and_probe(path);
  if (format_from_extension(path) == ImageFormat::Png) {
    FileChunkInput input(fd.get());
    return read_png_metadata(input);
  }
  FileSource source(fd.get());
  return read_jpeg_record(source);
}

void write_metadata(const std::string& path, const ImageMetadata& metadata) {
  FileDescriptor fd = open_and_probe(path);
  const ImageFormat format = format_from_extension(path);
  const std::uint64_t size = file_size_of(fd.get());
  // Checked before the PNG branch allocates a buffer of this size.
  if (size > kMaxWritableImage) throw MetadataError::io_errno(EFBIG);
  // Every new segment is built before the temporary file is made; the rest
  // is copied from the old file as the new one is written.
  if (format == ImageFormat::Png) {
    const std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size]);  // no need to zero what is read over
    // The view covers the bytes actually read, which may be fewer than the size reported earlier.
    const ByteView bytes(file.get(), read_up_to(fd.get(), file.get(), static_cast<std::size_t>(size)));
    replace_file(path, plan_png_rewrite(bytes, metadata), fd.get());
    return;
  }
  FileSource source(fd.get());
  replace_file(path, plan_jpeg_rewrite(source, metadata), fd.get());
}

}  // namespace orvandel
