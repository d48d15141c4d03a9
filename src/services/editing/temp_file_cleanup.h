#pragma once
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace qk::services {

// The suffix of the leftover temporary files that the cleanup removes.
inline constexpr const char* kLeftoverSuffix = "_exiftool_temp";

// A cleanup that could not run; what() is the system's text.
class CleanupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Removes the leftover of one image: `image_path` followed directly by the suffix. Only a
// regular file is removed; a folder, a link or any other kind of entry is refused, and a link
// is never followed. Answers {"success": true, "message": "文件删除成功"}, or {"success": false,
// "message": "文件不存在"} when nothing is there. Throws CleanupError when the entry cannot be removed.
nlohmann::json delete_leftover_of(const std::string& image_path);

// Removes every regular file directly inside `folder` whose name is valid UTF-8 and ends with
// the suffix; folders, links and other entries are left alone, and entries that cannot be
// removed are skipped. Answers {"success": true, "message": "成功删除 N 个临时文件"}. Throws
// CleanupError when the folder cannot be listed.
nlohmann::json delete_leftovers_in(const std::string& folder);

}  // namespace qk::services
