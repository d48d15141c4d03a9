/*
 * Chooses the image format from the path's extension alone, without opening the file. The
 * extension is cut from the last path component, checked as UTF-8, lower-cased and compared, so
 * "a/photo.JPG" gives Jpeg.
 */
#include "orvandel/image_metadata.hpp"

#include <unicode/unistr.h>

#include "orvandel/error.hpp"
#include "text.hpp"

namespace orvandel {

ImageMetadata new_image_metadata() { return ImageMetadata{}; }

namespace {

// The extension of the path's last component, or nothing: no ".", a name whose
// only "." leads it, "..", or no last component at all.
std::optional<std::string> extension_of(const std::string& path) {
  std::string_view view(path);
  while (!view.empty() && view.back() == '/') view.remove_suffix(1);
  auto slash = view.rfind('/');
  std::string_view name = slash == std::string_view::npos ? view : view.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  // The last dot counts: "a.tar.png" gives "png", while "photo." gives an empty extension, which
  // is refused later as unsupported.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string lower_case(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower();
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

}  // namespace

ImageFormat format_from_extension(const std::string& path) {
  auto extension = extension_of(path);
  // Checked before lower_case, because ICU would silently put replacement characters in place of
  // malformed bytes.
  if (!extension || !is_valid_utf8(*extension)) {
    throw MetadataError(MetadataErrorKind::UnsupportedFormat, "unknown");
  }
  std::string lowered = lower_case(*extension);
  if (lowered == "jpg" || lowered == "jpeg") return ImageFormat::Jpeg;
  if (lowered == "png") return ImageFormat::Png;
  throw MetadataError(MetadataErrorKind::UnsupportedFormat, lowered);
}

}  // namespace orvandel
