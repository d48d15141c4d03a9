// Small JPEG and PNG byte strings for tests, built segment by segment and
// chunk by chunk (their image data is not decodable).
#pragma once

#include <string_view>

#include "text.hpp"

namespace orvandel::testing {

Bytes jpeg_segment(std::uint8_t code, ByteView payload);
Bytes jpeg_exif_segment(ByteView block);
Bytes jpeg_xmp_segment(std::string_view packet);
// A frame header (SOF0) of the given size.
Bytes jpeg_frame(std::uint16_t width, std::uint16_t height);
// SOS, some entropy-coded bytes (with stuffed FF 00 and a restart marker) and EOI.
Bytes jpeg_scan();
// SOI, the given segments, a frame header, the scan.
Bytes jpeg_file(std::initializer_list<Bytes> segments, std::uint16_t width = 64, std::uint16_t height = 48);

// One IPTC-IIM dataset with a 16-bit length.
Bytes iptc_dataset(std::uint8_t record, std::uint8_t number, std::string_view value);
// One Photoshop image resource block ("8BIM", the ID, a padded name, padded data).
Bytes photoshop_resource(std::uint16_t id, ByteView data, std::string_view name = "");
// An APP13 segment holding Photoshop resources.
Bytes jpeg_photoshop_segment(ByteView resources);

Bytes png_chunk(std::string_view type, ByteView data);
Bytes png_text_data(std::string_view keyword, std::string_view text);
Bytes png_ihdr(std::uint32_t width, std::uint32_t height);
// Signature, IHDR, the given chunks, one IDAT, IEND.
Bytes png_file(std::initializer_list<Bytes> chunks_before_idat, std::initializer_list<Bytes> chunks_after_idat = {});
Bytes zlib_compress(std::string_view text);

Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace orvandel::testing
