/*
 * Picks the decoder from the file name's extension before the file is opened, then lets that
 * decoder pull the bytes through a FileSource and resize to the target; only JPEG also gets a
 * least size.
 */
#include "services/imaging/image_decoder.h"

#include "services/imaging/jpeg_decoder.h"
#include "services/imaging/png_decoder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qk::services {
namespace {

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The extension comes with its dot, so "A.JPG" gives ".JPG" here and "jpg" in the end.
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::uint32_t doubled(std::uint32_t side) {
  // Saturates instead of wrapping: a side of 3,000,000,000 gives 4,294,967,295.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(2ull * side, UINT32_MAX));
}

}  // namespace

DecodedPicture decode_image_file(const std::string& path, const TargetSize& target) {
  const std::string ext = lower_extension(path);
  const bool jpeg = ext == "jpg" || ext == "jpeg";
  if (!jpeg && ext != "png")
    throw DecodeError(ext.empty() ? "the file name has no extension, so the image format is unknown"
                                  : "the image format of the extension \"" + ext + "\" is not supported");
  FileSource source(path);
  if (!jpeg) return decode_png(source, target);
  // The decoder may shrink while it decodes, but leaves the resampler at least twice the
  // target's size to work from.
  const LeastSize least = [&target](PixelSize full) {
    // For a 4000x3000 picture wanted at 384x288 the least size is 768x576, so the JPEG decoder may
    // shrink to 1000x750 (2/8) but not to 500x375 (1/8).
    const PixelSize wanted = target ? target(full) : full;
    return PixelSize{doubled(wanted.width), doubled(wanted.height)};
  };
  return decode_jpeg(source, least, target);
}

}  // namespace qk::services
