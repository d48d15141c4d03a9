/*
 * Finds the image files directly inside a folder by walking its directory entries. classify_entry
 * makes the decision for both public functions, so a single entry and a whole listing follow the
 * same rule. A folder that cannot be opened throws FolderListingError, whereas an entry that
 * cannot be examined is just passed over.
 */
#include "services/catalogue/folder_listing.h"

#include "utils/os_error_text.h"
#include "utils/path_text.h"
#include "utils/unicode_text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace qk::services {
namespace {

// Closes the directory on every way out, exceptions included; unique_ptr does not call it for a
// null pointer.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool is_image_extension(std::string_view extension) {
  const std::string lower = utils::to_lower_ascii(extension);
  return lower == "jpg" || lower == "jpeg" || lower == "png";
}

enum class EntryKind { other, image, image_not_text };

// What one entry of `folder` is; `path` receives its full path.
EntryKind classify_entry(const std::string& folder, std::string_view entry_name, std::string& path) {
  if (entry_name == "." || entry_name == "..") return EntryKind::other;
  path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(entry_name);

  struct stat attributes {};
  // stat follows links, so a dangling link fails here, and a folder named "x.png" is ruled out
  // before its extension is looked at.
  if (stat(path.c_str(), &attributes) != 0 || S_ISDIR(attributes.st_mode)) return EntryKind::other;

  const auto extension = utils::file_name_extension(entry_name);
  if (!extension || !is_image_extension(*extension)) return EntryKind::other;
  // The whole path is checked, so a folder name with invalid bytes makes every image in it
  // image_not_text.
  return utils::is_valid_utf8(path) ? EntryKind::image : EntryKind::image_not_text;
}

}  // namespace

std::optional<std::string> list_image_path(const std::string& folder, std::string_view entry_name) {
  std::string path;
  if (classify_entry(folder, entry_name, path) != EntryKind::image) return std::nullopt;
  return path;
}

std::vector<std::string> read_image_folder(const std::string& folder, std::size_t* left_out_not_text) {
  if (folder.empty()) throw FolderListingError(utils::os_error_text(ENOENT));
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  // errno has to be read before another call can change it.
  if (!dir) throw FolderListingError(utils::os_error_text(errno));

  std::vector<std::string> paths;
  while (true) {
    errno = 0;
    // The entry may be overwritten by the next readdir call, so its name is copied into the path
    // within this round.
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      // An error in the middle of the enumeration ends it with what was found so far.
      break;
    }
    std::string path;
    switch (classify_entry(folder, entry->d_name, path)) {
      case EntryKind::image: paths.push_back(std::move(path)); break;
      case EntryKind::image_not_text:
        // Only added to, never reset, so the caller sets the starting value.
        if (left_out_not_text != nullptr) ++*left_out_not_text;
        break;
      case EntryKind::other: break;
    }
  }
  return paths;
}

}  // namespace qk::services
