#include "services/imaging/image_decoder.h"

#include "services/imaging/jpeg_decoder.h"
#include "utils/os_error_text.h"
#include "services/imaging/png_decoder.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <vector>

namespace qk::services {
namespace {

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  utils::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw DecodeError(utils::os_error_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw DecodeError(utils::os_error_text(errno));
  if (!S_ISREG(info.st_mode)) throw DecodeError(utils::os_error_text(EISDIR));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw DecodeError(utils::os_error_text(errno));
    if (n == 0) break;  // the file shrank meanwhile; decode what is there
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

DecodedPicture decode_image_file(const std::string& path, const LeastSize& least) {
  const std::string ext = lower_extension(path);
  const bool jpeg = ext == "jpg" || ext == "jpeg";
  if (!jpeg && ext != "png")
    throw DecodeError(ext.empty() ? "the file name has no extension, so the image format is unknown"
                                  : "the image format of the extension \"" + ext + "\" is not supported");
  const std::vector<std::uint8_t> bytes = read_whole_file(path);
  if (jpeg) return decode_jpeg(bytes, least);
  PixelImage image = decode_png(bytes);
  const PixelSize full = image.size;
  return {full, std::move(image)};
}

}  // namespace qk::services
