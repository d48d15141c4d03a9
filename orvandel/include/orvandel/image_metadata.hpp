// The record that carries everything the library knows about one image,
// and the choice of container format from a file name.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace orvandel {

// Field name to text; keys compare byte for byte and have no order.
using FieldMap = std::unordered_map<std::string, std::string>;

struct ImageMetadata {
  std::vector<std::string> keywords;  // the image's keyword list, in order
  FieldMap exif;                      // EXIF tag names ("ImageWidth", "UserComment", ...)
  FieldMap iptc;                      // IPTC-style names ("Title", "Caption", ...)
  FieldMap xmp;                       // XMP short names ("Title", "Subject", ...)
};

// An empty record: no keywords, three empty maps.
ImageMetadata new_image_metadata();

enum class ImageFormat { Jpeg, Png };

// Chooses the format from the extension of the path's last component alone
// ("jpg"/"jpeg" -> Jpeg, "png" -> Png, compared after lower-casing).
// Throws MetadataError UnsupportedFormat with the lower-cased extension, or
// "unknown" when the path has none.
ImageFormat format_from_extension(const std::string& path);

}  // namespace orvandel
