#pragma once
#include <optional>
#include <string>

namespace qk::services {

// The name of the empty file the write check creates and removes in an image's folder.
inline constexpr const char* kWriteTestFileName = ".quarvelin_write_test_tmp";

// Makes sure a keyword result can later be written into the image: the file exists, its
// attributes can be read, it is not read-only, and a file can be created in the folder the write
// will write to (for a link, the folder of the file it points at).
// Answers the failure text, or nothing when all checks pass.
// Callers hold the FileService lock around the call.
std::optional<std::string> check_file_writable(const std::string& image_path);

// The image as the keyword service receives it: a JPEG thumbnail of at most 384 pixels a side
// (quality 75) as base64 text, with its media type.
struct Base64Image {
  std::string base64;
  std::string media_type;  // always "image/jpeg"
};

struct ThumbnailResult {
  std::optional<Base64Image> image;  // set on success
  std::string failure;               // the failure text otherwise
};

// Decodes the image (kind chosen by its extension), scales it to fit 384 x 384 with its
// proportions kept (smaller pictures are enlarged) and encodes it. Blocks while it reads,
// decodes and encodes; callers hold the FileService lock around the call.
ThumbnailResult image_to_base64(const std::string& image_path);

}  // namespace qk::services
