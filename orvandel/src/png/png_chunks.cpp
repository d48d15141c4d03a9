/*
 * Reads metadata out of PNG chunks and plans a new file with updated metadata. Both directions
 * pull chunks one at a time through read_png_chunk, with a filter that says whose data is worth
 * loading. Reading feeds text chunks through apply_png_text into one record, under an inflate
 * budget shared by the whole file. Rebuilding first lists every chunk with its offset up to IEND,
 * then goes through the list again, copying old ranges and putting the new XMP and eXIf chunks
 * among them, before the image data if no earlier place was found.
 */
#include "png/png_chunks.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "exif/exif_codec.hpp"
#include "orvandel/error.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";

std::uint32_t big_u32(const std::uint8_t* bytes) {
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

void append_big_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

bool is_keyword_chunk_keyword(std::string_view keyword) {
  return keyword == "Subject" || keyword == "Keywords" || keyword == "dc:subject";
}

// The keyword of a text chunk and where the bytes after its zero byte start.
std::optional<std::pair<std::string, std::size_t>> text_keyword(ByteView data) {
  const auto zero = std::find(data.begin(), data.end(), std::uint8_t{0});
  // Without a zero byte there is no keyword to act on. If the zero is the last byte, the returned
  // offset equals the data size, so callers must check before they index with it.
  if (zero == data.end()) return std::nullopt;
  const auto length = static_cast<std::size_t>(zero - data.begin());
  return std::make_pair(utf8_lossy(data.first(length)), length + 1);
}

// Releases the inflate state on every way out of inflate_text, the throws included. The flag is
// set only after inflateInit succeeds, so a stream that never started is not ended.
struct ZStream {
  z_stream stream{};
  bool ready = false;
  ~ZStream() {
    if (ready) inflateEnd(&stream);
  }
};

void handle_itxt(const PngChunk& chunk, ImageMetadata& metadata, bool unescape_xmp, std::size_t& budget,
                 std::optional<std::string>* xmp_packet) {
  auto keyword = text_keyword(chunk.data);
  if (!keyword) return;
  const ByteView data = chunk.data;
  const std::size_t after = keyword->second;
  std::string text;
  // The four bytes are the flag, the method and the two zero bytes that end an empty language tag
  // and an empty translated keyword; at least one byte of text must follow. When a check here or
  // below fails, text stays empty and is still passed on with its keyword.
  if (data.size() > after + 4) {
    const std::uint8_t flag = data[after];
    const std::uint8_t method = data[after + 1];
    const ByteView rest = data.subspan(after + 2);
    const auto language_end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (language_end != rest.end() && language_end + 1 != rest.end()) {
      const auto translated_end = std::find(language_end + 1, rest.end(), std::uint8_t{0});
      if (translated_end != rest.end()) {
        const ByteView body = rest.subspan(static_cast<std::size_t>(translated_end - rest.begin()) + 1);
        if (flag == 0) {
          text = utf8_lossy(body);
        } else if (flag == 1 && method == 0) {
          try {
            text = utf8_lossy(inflate_text(body, budget));
          } catch (const MetadataError&) {
            text.clear();
          }
        }
      }
    }
  }
  apply_png_text(keyword->first, text, metadata, unescape_xmp, xmp_packet);
}

void handle_text_chunk(const PngChunk& chunk, ImageMetadata& metadata, bool unescape_xmp, std::size_t& budget,
                       std::optional<std::string>* xmp_packet) {
  if (chunk.is("tEXt")) {
    if (auto keyword = text_keyword(chunk.data)) {
      apply_png_text(keyword->first, utf8_lossy(ByteView(chunk.data).subspan(keyword->second)), metadata,
                     unescape_xmp, xmp_packet);
    }
  } else if (chunk.is("zTXt")) {
    auto keyword = text_keyword(chunk.data);
    // A method byte must follow the keyword, and 0 (deflate) is the only method PNG defines.
    // Unlike iTXt, a zTXt chunk that fails here or while inflating applies nothing.
    if (!keyword || keyword->second >= chunk.data.size() || chunk.data[keyword->second] != 0) return;
    try {
      const Bytes text = inflate_text(ByteView(chunk.data).subspan(keyword->second + 1), budget);
      apply_png_text(keyword->first, utf8_lossy(text), metadata, unescape_xmp, xmp_packet);
    } catch (const MetadataError&) {
    }
  } else if (chunk.is("iTXt")) {
    handle_itxt(chunk, metadata, unescape_xmp, budget, xmp_packet);
  }
}

// The other chunks are skipped without loading their data, so image data costs no memory. They
// still come back with type and length, which is how the reader sees IEND.
bool wanted_when_reading(const std::array<std::uint8_t, 4>& type) {
  static constexpr std::array<std::string_view, 5> kTypes{"IHDR", "eXIf", "tEXt", "zTXt", "iTXt"};
  const std::string_view name(reinterpret_cast<const char*>(type.data()), 4);
  return std::find(kTypes.begin(), kTypes.end(), name) != kTypes.end();
}

}  // namespace

bool MemoryChunkInput::read(std::uint8_t* into, std::size_t size) {
  // An empty chunk passes the pointer of an empty vector, which may be null and must not reach
  // memcpy.
  if (size == 0) return true;
  if (size > remaining()) {
    // A read that is too long copies nothing and uses up the input, so nothing after it is taken
    // for a chunk.
    at_ = bytes_.size();
    return false;
  }
  std::memcpy(into, bytes_.data() + at_, size);
  at_ += size;
  return true;
}

bool MemoryChunkInput::skip(std::uint64_t size) {
  if (size > remaining()) {
    at_ = bytes_.size();
    return false;
  }
  at_ += static_cast<std::size_t>(size);
  return true;
}

std::optional<PngChunk> read_png_chunk(ChunkInput& input, ChunkFilter want_data) {
  std::uint8_t head[8];
  // One to three stray bytes after the last chunk count as the end of the input; four to seven
  // start a chunk head that is cut off, and the read below throws.
  if (input.remaining() < 4) {
    input.skip(input.remaining());
    return std::nullopt;
  }
  if (!input.read(head, 8)) throw MetadataError::unexpected_eof();
  PngChunk chunk;
  chunk.length = big_u32(head);
  std::copy(head + 4, head + 8, chunk.chunk_type.begin());
  // Checked before the resize, so a length larger than the input allocates nothing. The sum is
  // made in 64 bits because 0xFFFFFFFF + 4 would wrap to 3 in 32 bits. The 4 is the CRC.
  if (static_cast<std::uint64_t>(chunk.length) + 4 > input.remaining()) {
    input.skip(input.remaining());
    throw MetadataError::unexpected_eof();
  }
  if (want_data == nullptr || want_data(chunk.chunk_type)) {
    chunk.data.resize(chunk.length);
    if (!input.read(chunk.data.data(), chunk.length)) throw MetadataError::unexpected_eof();
  } else if (!input.skip(chunk.length)) {
    throw MetadataError::unexpected_eof();
  }
  std::uint8_t crc[4];
  if (!input.read(crc, 4)) throw MetadataError::unexpected_eof();
  // Stored as read and not compared with the data. A chunk the filter refused has its length set
  // but its data empty.
  chunk.crc = big_u32(crc);
  return chunk;
}

// The CRC covers the type and the data but not the length field. It is right only for a chunk
// whose data was loaded. Pieces of at most 1 GiB keep each count within zlib's uInt.
std::uint32_t png_crc(const PngChunk& chunk) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, chunk.chunk_type.data(), 4);
  for (std::size_t at = 0; at < chunk.data.size();) {
    const auto block = static_cast<uInt>(std::min<std::size_t>(chunk.data.size() - at, 1u << 30));
    crc = crc32(crc, chunk.data.data() + at, block);
    at += block;
  }
  return static_cast<std::uint32_t>(crc);
}

// Writes length as it stands, so it has to equal the data's size; the CRC is computed here and the
// crc field is ignored.
void write_png_chunk(Bytes& out, const PngChunk& chunk) {
  append_big_u32(out, chunk.length);
  out.insert(out.end(), chunk.chunk_type.begin(), chunk.chunk_type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  append_big_u32(out, png_crc(chunk));
}

PngChunk make_chunk(std::string_view type, Bytes data) {
  PngChunk chunk;
  // The type must be no longer than four characters, since the copy does not check the array's
  // end.
  std::copy(type.begin(), type.end(), chunk.chunk_type.begin());
  chunk.length = static_cast<std::uint32_t>(data.size());
  chunk.data = std::move(data);
  chunk.crc = png_crc(chunk);
  return chunk;
}

PngChunk build_exif_chunk(ByteView block) { return make_chunk("eXIf", Bytes(block.begin(), block.end())); }

PngChunk build_xmp_itxt_chunk(std::string_view packet) {
  Bytes data(kXmpKeyword.begin(), kXmpKeyword.end());
  // In order: the end of the keyword, compression flag 0, method 0, an empty language tag and an
  // empty translated keyword. The packet follows uncompressed.
  data.insert(data.end(), {0, 0, 0, 0, 0});
  data.insert(data.end(), packet.begin(), packet.end());
  return make_chunk("iTXt", std::move(data));
}

Bytes inflate_text(ByteView compressed, std::size_t& budget) {
  // The limit is fixed at the start, while the budget falls with each round and stays reduced
  // after a failure. With a budget of 20000, the first full buffer leaves 3616, the second leaves
  // 0, and the 32768 bytes collected exceed 20000, so it throws. The output can pass the limit by
  // less than one buffer before that is noticed.
  const std::size_t limit = std::min(kMaxInflatedText, budget);
  ZStream z;
  if (inflateInit(&z.stream) != Z_OK) {
    throw MetadataError(MetadataErrorKind::Parse, "Decompression error: cannot start the decompressor");
  }
  z.ready = true;
  Bytes out;
  z.stream.next_in = const_cast<Bytef*>(compressed.data());
  z.stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), 0xFFFFFFFFu));
  std::uint8_t buffer[16384];
  while (true) {
    z.stream.next_out = buffer;
    z.stream.avail_out = sizeof buffer;
    const int result = inflate(&z.stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - z.stream.avail_out;
    budget -= std::min(budget, produced);
    out.insert(out.end(), buffer, buffer + produced);
    if (out.size() > limit) {
      throw MetadataError(MetadataErrorKind::Parse,
                          "Decompression error: text exceeds " + std::to_string(limit) + " bytes");
    }
    if (result == Z_STREAM_END) return out;
    if (result == Z_OK) continue;
    // The output buffer is empty at the start of each round, so no progress with no input left
    // means that the stream was cut off.
    if (result == Z_BUF_ERROR && z.stream.avail_in == 0) {
      throw MetadataError(MetadataErrorKind::Parse, "Decompression error: unexpected end of stream");
    }
    const std::string message = z.stream.msg != nullptr ? z.stream.msg : "invalid stream";
    throw MetadataError(MetadataErrorKind::Parse, "Decompression error: " + message);
  }
}

void apply_png_text(std::string_view keyword, std::string_view text, ImageMetadata& metadata,
                    bool unescape_xmp, std::optional<std::string>* xmp_packet) {
  if (is_keyword_chunk_keyword(keyword)) {
    // The first chunk that yields keywords wins, as later ones find the list filled. For the
    // packet it is the other way round: the last one seen is the one handed back.
    if (metadata.keywords.empty()) metadata.keywords = split_list(text);
  } else if (keyword == kXmpKeyword) {
    if (xmp_packet != nullptr) *xmp_packet = std::string(text);
    if (unescape_xmp) {
      apply_xmp_packet_unescaped(as_bytes(text), metadata);
    } else {
      apply_xmp_packet(as_bytes(text), metadata);
    }
  }
}

// The input must stand just after the signature. The budget lives here so that many small text
// chunks together are bounded as well as each one alone.
ImageMetadata read_png_chunks(ChunkInput& input, bool unescape_xmp, std::optional<std::string>* xmp_packet) {
  ImageMetadata metadata;
  std::size_t inflate_budget = kMaxInflatedPerFile;
  while (std::optional<PngChunk> chunk = read_png_chunk(input, wanted_when_reading)) {
    if (chunk->is("IEND")) break;
    if (chunk->is("IHDR")) {
      // Width and height are the first two big-endian words of IHDR: bytes 00 00 02 80 become
      // "640".
      if (chunk->data.size() >= 8) {
        metadata.exif["ImageWidth"] = std::to_string(big_u32(chunk->data.data()));
        metadata.exif["ImageHeight"] = std::to_string(big_u32(chunk->data.data() + 4));
      }
    } else if (chunk->is("eXIf")) {
      try {
        // The assignment happens only after the parse succeeds, so a block that does not decode
        // leaves the fields as they were; one that does replaces the whole map.
        metadata.exif = parse_exif_block(chunk->data).fields;
      } catch (const MetadataError&) {
      }
    } else {
      handle_text_chunk(*chunk, metadata, unescape_xmp, inflate_budget, xmp_packet);
    }
  }
  return metadata;
}

ImageMetadata read_png_metadata(ChunkInput& input, bool unescape_xmp, std::optional<std::string>* xmp_packet) {
  std::array<std::uint8_t, 8> signature{};
  if (!input.read(signature.data(), signature.size())) throw MetadataError::unexpected_eof();
  if (signature != kPngSignature) throw MetadataError(MetadataErrorKind::InvalidPng, "Invalid PNG signature");
  return read_png_chunks(input, unescape_xmp, xmp_packet);
}

namespace {

// The one eXIf block the new file carries, or nothing.
std::optional<Bytes> exif_block_for(const std::vector<PngChunk>& chunks, const MetadataUpdate& update) {
  // The block the read took (the last one that decodes) gets the caller's
  // entries; without one, a new block holds the merged fields.
  const PngChunk* base = nullptr;
  for (const PngChunk& chunk : chunks) {
    if (!chunk.is("eXIf")) continue;
    try {
      parse_exif_block(chunk.data);
      base = &chunk;
    } catch (const MetadataError&) {
    }
  }
  // Blocks that do not decode count as absent, so the merged fields then go into a new block.
  if (base == nullptr) {
    if (update.merged_exif.empty()) return std::nullopt;
    return encode_exif_block(update.merged_exif, TiffByteOrder::BigEndian);
  }
  return update_exif_block(base->data, update.exif_changes);
}

}  // namespace

namespace {

// One chunk of the old file: where it stands, and its data when the rebuild
// looks into it.
struct PlacedChunk {
  // Position of the chunk's length field, counted from the start of the file.
  std::uint64_t offset;
  PngChunk chunk;
};

// Image data is not loaded: its offset and length are enough to copy it from the old file.
bool wanted_when_rebuilding(const std::array<std::uint8_t, 4>& type) {
  static constexpr std::array<std::string_view, 4> kTypes{"eXIf", "iTXt", "tEXt", "zTXt"};
  const std::string_view name(reinterpret_cast<const char*>(type.data()), 4);
  return std::find(kTypes.begin(), kTypes.end(), name) != kTypes.end();
}

Bytes chunk_bytes(const PngChunk& chunk) {
  Bytes bytes;
  write_png_chunk(bytes, chunk);
  return bytes;
}

}  // namespace

NewContent plan_png_rebuild(ByteView file, const MetadataUpdate& update) {
  MemoryChunkInput input(file);
  std::array<std::uint8_t, 8> signature{};
  if (!input.read(signature.data(), signature.size())) throw MetadataError::unexpected_eof();
  if (signature != kPngSignature) throw MetadataError(MetadataErrorKind::InvalidPng, "Invalid PNG signature");

  std::vector<PlacedChunk> placed;
  std::vector<PngChunk> exif_chunks;
  bool has_idat = false, has_iend = false;
  // The offset is taken before each read, so it points at the length field of the chunk about to
  // be read; the first is 8, just after the signature. The walk stops at IEND, so bytes after it
  // are not carried over.
  for (std::uint64_t offset = file.size() - input.remaining();; offset = file.size() - input.remaining()) {
    std::optional<PngChunk> chunk = read_png_chunk(input, wanted_when_rebuilding);
    if (!chunk) break;
    has_idat = has_idat || chunk->is("IDAT");
    if (chunk->is("eXIf")) exif_chunks.push_back(*chunk);
    placed.push_back({offset, std::move(*chunk)});
    if (placed.back().chunk.is("IEND")) {
      has_iend = true;
      break;
    }
  }
  // Without them the metadata would have no place: fail rather than drop it.
  if (!has_idat) throw MetadataError(MetadataErrorKind::InvalidPng, "Missing IDAT chunk");
  if (!has_iend) throw MetadataError(MetadataErrorKind::InvalidPng, "Missing IEND chunk");

  const std::optional<Bytes> exif = exif_block_for(exif_chunks, update);
  const Bytes xmp = chunk_bytes(build_xmp_itxt_chunk(update.xmp_packet));
  const std::optional<Bytes> exif_chunk = exif ? std::optional(chunk_bytes(build_exif_chunk(*exif))) : std::nullopt;
  NewContent out;
  out.append_old(0, kPngSignature.size());
  // A chunk as it was, with its CRC computed anew over its type and data.
  auto copy = [&](const PlacedChunk& at) {
    // For a chunk with 10 bytes of data this is 14; the old range is then 18 bytes with the length
    // field, and the new CRC adds 4. The CRC is taken from the file's bytes because the chunk's
    // own data may not have been loaded.
    const std::uint64_t typed_data = std::uint64_t{4} + at.chunk.length;
    out.append_old(at.offset, 4 + typed_data);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t done = 0; done < typed_data;) {
      const auto block = static_cast<uInt>(std::min<std::uint64_t>(typed_data - done, 1u << 30));
      crc = crc32(crc, file.data() + at.offset + 4 + done, block);
      done += block;
    }
    Bytes tail;
    append_big_u32(tail, static_cast<std::uint32_t>(crc));
    out.append(tail);
  };
  bool xmp_written = false, exif_written = false, seen_idat = false;
  auto insert_metadata = [&] {
    if (!xmp_written) out.append(xmp);
    if (!exif_written && exif_chunk) out.append(*exif_chunk);
    xmp_written = exif_written = true;
  };
  for (const PlacedChunk& at : placed) {
    const PngChunk& chunk = at.chunk;
    if (chunk.is("IDAT") || chunk.is("IEND")) {
      // The file is known to have an IDAT chunk, so the first one gets here before IEND does, and
      // new metadata without an earlier place goes right in front of it.
      if (!seen_idat) insert_metadata();
      seen_idat = true;
      copy(at);
    } else if (chunk.is("eXIf")) {
      // The single eXIf stands where the first one stood, if that is before
      // the image data; every other eXIf chunk is left out.
      if (!seen_idat && !exif_written && exif_chunk) out.append(*exif_chunk);
      exif_written = true;
    } else if (chunk.is("iTXt")) {
      auto keyword = text_keyword(chunk.data);
      if (keyword && (is_keyword_chunk_keyword(keyword->first) || keyword->first == kXmpKeyword)) {
        out.append(xmp);
        xmp_written = true;
      } else {
        copy(at);
      }
    } else if (chunk.is("tEXt") || chunk.is("zTXt")) {
      // An old packet in a plain text chunk would be read after the new one
      // and hide it: the new packet takes its place.
      auto keyword = text_keyword(chunk.data);
      if (keyword && keyword->first == kXmpKeyword) {
        out.append(xmp);
        xmp_written = true;
      } else {
        copy(at);
      }
    } else {
      copy(at);
    }
  }
  return out;
}

Bytes rebuild_png(ByteView file, const MetadataUpdate& update) {
  MemorySource source(file);
  // Plan and source must be over the same bytes, as the plan holds offsets into them.
  return plan_png_rebuild(file, update).assemble(source);
}

}  // namespace orvandel
