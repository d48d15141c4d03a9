// PNG containers: chunks with their CRC, the text chunks that carry keywords
// and the XMP packet, the eXIf chunk, and the rebuild with new metadata.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "io/new_content.hpp"
#include "metadata_update.hpp"
#include "orvandel/image_metadata.hpp"
#include "text.hpp"

namespace orvandel {

inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Inflated text beyond this size counts as a decompression failure, and so
// does every text of a file once its texts together reach the second figure.
// A few kilobytes of compressed chunk can inflate a thousandfold; with many
// files read at once, these figures bound the memory each read may take.
inline constexpr std::size_t kMaxInflatedText = 1u << 20;
inline constexpr std::size_t kMaxInflatedPerFile = 4u << 20;

struct PngChunk {
  Bytes data;
  std::uint32_t length = 0;
  std::array<std::uint8_t, 4> chunk_type{};
  std::uint32_t crc = 0;

  bool is(std::string_view type) const {
    return type.size() == 4 && std::equal(type.begin(), type.end(), chunk_type.begin());
  }
};

// A forward-only input of chunks: a file (skipping by seeking) or memory.
class ChunkInput {
 public:
  virtual ~ChunkInput() = default;
  // Reads exactly `size` bytes; false when the input ends first.
  virtual bool read(std::uint8_t* into, std::size_t size) = 0;
  virtual bool skip(std::uint64_t size) = 0;
  virtual std::uint64_t remaining() const = 0;
};

class MemoryChunkInput final : public ChunkInput {
 public:
  explicit MemoryChunkInput(ByteView bytes) : bytes_(bytes) {}
  bool read(std::uint8_t* into, std::size_t size) override;
  bool skip(std::uint64_t size) override;
  std::uint64_t remaining() const override { return bytes_.size() - at_; }

 private:
  ByteView bytes_;
  std::size_t at_ = 0;
};

// Reads the next chunk; nothing at the end of the stream. A chunk cut off by
// the end fails with Io "failed to fill whole buffer" before any of its data
// is allocated. The data of chunks for which `want_data` answers false is
// skipped, not read.
using ChunkFilter = bool (*)(const std::array<std::uint8_t, 4>& type);
std::optional<PngChunk> read_png_chunk(ChunkInput& input, ChunkFilter want_data = nullptr);

void write_png_chunk(Bytes& out, const PngChunk& chunk);
std::uint32_t png_crc(const PngChunk& chunk);

PngChunk make_chunk(std::string_view type, Bytes data);
PngChunk build_exif_chunk(ByteView block);
PngChunk build_xmp_itxt_chunk(std::string_view packet);

// Inflates a zlib stream; Parse "Decompression error: ..." on failure or
// when the text would exceed kMaxInflatedText or the `budget` left, from
// which every byte inflated is taken.
Bytes inflate_text(ByteView compressed, std::size_t& budget);

// What a text chunk's keyword means for the record. The text of an XMP
// packet is also kept in `xmp_packet` when given.
void apply_png_text(std::string_view keyword, std::string_view text, ImageMetadata& metadata,
                    bool unescape_xmp = false, std::optional<std::string>* xmp_packet = nullptr);

// Reads the record from the chunks after the signature, which the caller
// has checked. With `unescape_xmp`, texts from an XMP packet lose its
// character references (the form a write merges); `xmp_packet` receives the
// packet the record's XMP fields came from.
ImageMetadata read_png_chunks(ChunkInput& input, bool unescape_xmp = false,
                              std::optional<std::string>* xmp_packet = nullptr);

// Checks the signature and reads the record.
ImageMetadata read_png_metadata(ChunkInput& input, bool unescape_xmp = false,
                                std::optional<std::string>* xmp_packet = nullptr);

// The new file: the update's packet in place of every XMP and keyword text
// chunk (or before the first IDAT), one eXIf chunk. Throws InvalidPng
// (signature, no IDAT, no IEND), Io (a chunk cut off) or the EXIF codec's
// errors.
// The chunks copied from the old file are ranges of it, each followed by its
// CRC computed anew.
NewContent plan_png_rebuild(ByteView file, const MetadataUpdate& update);
// The same, assembled in memory.
Bytes rebuild_png(ByteView file, const MetadataUpdate& update);

}  // namespace orvandel
