/*
 * Removes leftover temporary files, recognised by their name suffix, either for one image or for a
 * whole folder. Both ways look at the entry itself without following links and unlink only regular
 * files. They differ on failure: the single removal throws, while the folder sweep skips the entry
 * and counts only what it removed.
 */
#include "services/editing/temp_file_cleanup.h"

#include "utils/os_error_text.h"
#include "utils/unicode_text.h"
#include "utils/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qk::services {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The length is compared first so that the pointer to the tail stays inside the name. A name that
// consists of the suffix alone also matches.
bool is_leftover_name(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t suffix = std::strlen(kLeftoverSuffix);
  return length >= suffix && std::memcmp(name + length - suffix, kLeftoverSuffix, suffix) == 0 &&
         utils::is_valid_utf8(std::string_view(name, length));
}

// The error number that refuses to remove an entry of this kind.
int refusal_for(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISLNK(mode)) return ELOOP;
  return EPERM;
}

}  // namespace

nlohmann::json delete_leftover_of(const std::string& image_path) {
  const std::string target = image_path + kLeftoverSuffix;
  struct stat seen {};
  if (::lstat(target.c_str(), &seen) != 0) return {{"message", "文件不存在"}, {"success", false}};
  if (!S_ISREG(seen.st_mode)) throw CleanupError(utils::os_error_text(refusal_for(seen.st_mode)));
  // unlink never removes a folder and removes a link itself, never what it points at.
  if (::unlink(target.c_str()) != 0) throw CleanupError(utils::os_error_text(errno));
  return {{"message", "文件删除成功"}, {"success", true}};
}

nlohmann::json delete_leftovers_in(const std::string& folder) {
  utils::UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) throw CleanupError(utils::os_error_text(errno));
  // closedir closes the descriptor that the listing was opened on, so the listing gets a duplicate
  // and `folder_fd` stays usable for the checks and removals.
  const int listing_fd = ::dup(folder_fd.get());
  if (listing_fd < 0) throw CleanupError(utils::os_error_text(errno));
  DirHandle listing(::fdopendir(listing_fd));
  if (!listing) {
    // The failed fdopendir did not take over the duplicate, so it is closed by hand, after saving
    // errno from being overwritten.
    const int error = errno;
    ::close(listing_fd);
    throw CleanupError(utils::os_error_text(error));
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_leftover_name(entry->d_name)) continue;
    struct stat seen {};
    // Names are resolved against the open folder and not its path, so the sweep stays in the same
    // folder even if that path is renamed meanwhile.
    if (::fstatat(folder_fd.get(), entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
    if (::unlinkat(folder_fd.get(), entry->d_name, 0) == 0) ++removed;
  }
  return {{"message", "成功删除 " + std::to_string(removed) + " 个临时文件"}, {"success", true}};
}

}  // namespace qk::services
