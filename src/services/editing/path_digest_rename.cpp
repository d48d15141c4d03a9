/*
 * Gives an image a new name made from the SHA-1 digest of its whole path, within the same folder.
 * rename_to_digest asks digest_path for the target and move_without_replacing for the move, and
 * turns either failure into a result element instead of throwing. The catalogue is only read here,
 * to list paths; a rename does not touch its rows.
 */
#include "services/editing/path_digest_rename.h"

#include "utils/os_error_text.h"
#include "utils/path_text.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qk::services {
namespace {

// Each byte gives two digits, high half first, so 0x0a becomes "0a" and the leading zero is kept.
std::string sha1_hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace

std::vector<std::string> catalogue_file_paths(CatalogueConnection& connection) {
  return connection.with([](sqlite3* db) {
    std::vector<std::string> paths;
    Statement select(db, "SELECT filepath FROM files");
    while (select.step()) paths.push_back(select.text_at(0));
    return paths;
  });
}

std::optional<std::string> digest_path(const std::string& path) {
  const auto name = utils::path_file_name(path);
  if (!name) return std::nullopt;
  // The name's folder, with its separator: everything before the name.
  const std::string folder = path.substr(0, static_cast<std::size_t>(name->data() - path.data()));
  // The digest covers folder and name, so equal names in two folders get different digests.
  // Applying this to a path that was already renamed gives yet another name.
  std::string new_name = sha1_hex(path);
  if (const auto extension = utils::file_name_extension(*name); extension && !extension->empty())
    new_name.append(".").append(*extension);
  return folder + new_name;
}

int move_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Other errors, such as EEXIST for a taken target, are final; only EINVAL leads to the link and
  // unlink fallback.
  if (errno != EINVAL) return errno;
  // A file system that cannot refuse to replace in a rename: a new link never replaces a file.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    // Kept before the new link is taken back, since that second unlink may overwrite errno.
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

nlohmann::json rename_to_digest(const std::string& path) {
  const auto target = digest_path(path);
  if (!target) return {{"status", "error"}, {"filePath", path}, {"message", "Invalid file path"}};
  if (const int error = move_without_replacing(path, *target); error != 0)
    return {{"status", "error"}, {"filePath", path}, {"message", utils::os_error_text(error)}};
  return {{"status", "success"}, {"filePath", *target}};
}

}  // namespace qk::services
