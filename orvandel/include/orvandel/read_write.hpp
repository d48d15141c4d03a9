// The two public operations of the library. Both are synchronous: they block
// on file input and output, start no threads and keep no state between calls.
#pragma once

#include <cstdint>
#include <string>

#include "orvandel/error.hpp"
#include "orvandel/image_metadata.hpp"

namespace orvandel {

// Reads the metadata of one JPEG or PNG file. Throws MetadataError.
ImageMetadata read_metadata(const std::string& path);

// Merges `metadata` into what the file already holds (a given map entry
// replaces the existing one of the same name; a non-empty keyword list
// replaces the existing list) and replaces the file through a temporary file
// in the same folder and a rename. Throws MetadataError; after a failure the
// image is byte for byte as it was and no temporary file is left behind.
// Writes of different images, and of the same image, may run at the same time.
// An image larger than kMaxWritableImage is refused with Io "File too large".
// A JPEG's image data is copied from the old file to the new one without
// being held in memory.
inline constexpr std::uint64_t kMaxWritableImage = std::uint64_t{1} << 30;
void write_metadata(const std::string& path, const ImageMetadata& metadata);

}  // namespace orvandel
