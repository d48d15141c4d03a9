#include "services/files/file_service.h"

#include "utils/base64.h"
#include "services/imaging/image_decoder.h"
#include "services/imaging/jpeg_encoder.h"
#include "utils/os_error_text.h"
#include "utils/replace_file.h"
#include "services/imaging/thumbnail_size.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qk::services {
namespace {

constexpr int kThumbnailQuality = 75;

// The folder part of a path: "" for a bare file name, nothing for a path that is only a root.
std::optional<std::string> parent_folder(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? std::optional<std::string>("") : std::nullopt;
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return std::string();
  const std::size_t folder_end = path.find_last_not_of('/', slash);
  return folder_end == std::string::npos ? std::string("/") : path.substr(0, folder_end + 1);
}

std::string join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Removes a leftover test file of an earlier check. Only a plain file with no other name is
// touched; a link, a folder or anything else under that name is left alone and refused.
bool clear_leftover_test_file(const std::string& probe) {
  struct stat seen {};
  if (::lstat(probe.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_nlink != 1) return false;
  utils::UniqueFd file(::open(probe.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file || ::fstat(file.get(), &opened) != 0) return false;
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino || !S_ISREG(opened.st_mode) ||
      opened.st_nlink != 1)
    return false;
  (void)::ftruncate(file.get(), 0);
  ::unlink(probe.c_str());  // while still open; a failure to delete is no failure of the check
  return true;
}

// Creates the test file exclusively, never through a link, and removes it at once.
// Answers the error number of a failed creation, 0 on success.
int try_write_test(const std::string& probe) {
  utils::UniqueFd file(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file) {
    ::unlink(probe.c_str());
    return 0;
  }
  const int error = errno;
  if (error == EEXIST && clear_leftover_test_file(probe)) return 0;
  return error;
}

std::optional<std::string> stat_twice(const std::string& path, struct stat& info, const std::string& missing,
                                       const std::string& unreadable) {
  if (::stat(path.c_str(), &info) != 0) return missing + path;
  if (::stat(path.c_str(), &info) != 0) return unreadable + utils::os_error_text(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_file_writable(const std::string& image_path) {
  struct stat info {};
  if (auto failure = stat_twice(image_path, info, "文件不存在: ", "无法读取文件元数据: ")) return failure;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "文件是只读的，无法写入: " + image_path;
  const std::optional<std::string> folder = parent_folder(utils::replacement_target(image_path));
  if (!folder) return std::nullopt;  // a root has no folder to test
  if (const int error = try_write_test(join(*folder, kWriteTestFileName)); error != 0)
    return "目录没有写入权限: " + *folder + " (" + utils::os_error_text(error) + ")";
  return std::nullopt;
}

ThumbnailResult image_to_base64(const std::string& image_path) {
  struct stat info {};
  if (auto failure = stat_twice(image_path, info, "Image file not found: ", "Failed to read file metadata: "))
    return {std::nullopt, *failure};
  if (info.st_size == 0) return {std::nullopt, "Image file is empty: " + image_path};

  PixelImage thumbnail;
  try {
    // The thumbnail's size comes from the picture's full size, whatever the decoder shrinks to.
    thumbnail = decode_image_file(image_path, thumbnail_size).image;
  } catch (const DecodeError& e) {
    return {std::nullopt, "Failed to open image '" + image_path + "': " + e.what() +
                              ". The file may be corrupted or in an unsupported format."};
  }

  try {
    const std::vector<std::uint8_t> jpeg = encode_jpeg(thumbnail, kThumbnailQuality);
    return {Base64Image{utils::base64_encode(jpeg), "image/jpeg"}, {}};
  } catch (const EncodeError& e) {
    return {std::nullopt, e.what()};
  }
}

}  // namespace qk::services
