// The EXIF tag table: names, tag numbers, directories and how each is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvandel {

enum class ExifDirectory { Ifd0, ExifIfd };

enum class ExifEncoding { Ascii, Short, Long, Rational, Undefined, UserComment };

struct ExifTag {
  std::string_view name;
  std::uint16_t tag;
  ExifDirectory directory;
  ExifEncoding encoding;
};

inline constexpr std::uint16_t kExifIfdPointerTag = 34665;
inline constexpr std::uint16_t kGpsIfdPointerTag = 34853;
inline constexpr std::uint16_t kInteropIfdPointerTag = 40965;
inline constexpr std::uint16_t kThumbnailOffsetTag = 513;
inline constexpr std::uint16_t kThumbnailLengthTag = 514;
inline constexpr std::uint16_t kUserCommentTag = 37510;

// The row a name is written by (the writing alias "ISO" included).
const ExifTag* find_tag_by_name(std::string_view name);

// The name a tag reads back as, or nothing for a tag outside the table.
std::optional<std::string_view> tag_name(std::uint16_t tag);

}  // namespace orvandel
