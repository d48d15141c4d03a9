/*
 * Works out where the token file lives, and writes or deletes it. A write goes to a temporary file
 * in the target's own folder, which is synced, closed and then renamed over the target, so a
 * reader finds either the old content or the new. Once the temporary file exists, a failure up to
 * and including the rename removes it and is passed on. Nothing is kept between calls: path and
 * key come from the caller.
 */
#include "services/account/token_file.h"

#include "utils/os_error_text.h"
#include "utils/unicode_text.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace qk::services::account {
namespace {

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  // Unset and badly encoded values look the same to the caller, which then moves on to the next
  // variable.
  if (value == nullptr || !utils::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string join(std::string base, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    // "/home/u" and "/home/u/" both lead to "/home/u/.quarvelin/token.enc".
    if (base.empty() || base.back() != '/') base += '/';
    base += part;
  }
  return base;
}

// Creates `folder` and its missing parents with mode 0700; existing folders are kept.
void make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    throw TokenStoreError("Failed to create directory: " + utils::os_error_text(ENOTDIR));
  }
  // mkdir makes one level only, so parents come first. The root is its own parent, and the
  // comparison stops the recursion there.
  if (folder.has_parent_path() && folder.parent_path() != folder) make_private_folders(folder.parent_path());
  // EEXIST is accepted because another process may create the folder after the stat above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw TokenStoreError("Failed to create directory: " + utils::os_error_text(errno));
}

}  // namespace

std::string xor_with_key(std::string_view bytes, std::string_view key) {
  std::string out(bytes);
  // Without this return an empty key would make the modulo below divide by zero.
  if (key.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

std::optional<std::string> token_file_path(const platform::AppHandle* app) {
  if (app != nullptr) {
    if (auto folder = app->data_folder()) {
      std::string path = (*folder / kTokenFileName).string();
      // Ends the search: the environment variables are not consulted once the handle has given a
      // folder.
      if (!utils::is_valid_utf8(path)) return std::nullopt;
      return path;
    }
  }
  if (auto appdata = environment_text("APPDATA")) return join(*appdata, {"quarvelin", kTokenFileName});
  if (auto profile = environment_text("USERPROFILE"))
    return join(*profile, {"AppData", "Roaming", "quarvelin", kTokenFileName});
  if (auto home = environment_text("HOME")) return join(*home, {".quarvelin", kTokenFileName});
  return std::nullopt;
}

void write_token_file(const std::string& path, std::string_view token, std::string_view key) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.parent_path();
  make_private_folders(folder);
  // mkostemp overwrites the six X in place, so `temp` then holds the real name for rename and
  // unlink. The file sits beside the target because rename cannot cross file systems.
  std::string temp = (folder.empty() ? std::string(".") : folder.string()) + "/.token.enc.XXXXXX";
  utils::UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file) throw TokenStoreError("Failed to create file: " + utils::os_error_text(errno));
  try {
    if (::fchmod(file.get(), 0600) != 0) throw TokenStoreError("Failed to create file: " + utils::os_error_text(errno));
    const std::string bytes = xor_with_key(token, key);
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t written = ::write(file.get(), rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) throw TokenStoreError("Failed to write token: " + utils::os_error_text(errno));
      // A write may be partial: if 25 of 40 bytes went out, the next turn sends the other 15.
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Syncing before the rename keeps a crash from leaving the final name on unwritten data. The
    // close is checked as well, since it can report a late write error.
    if (::fsync(file.get()) != 0 || file.close() != 0)
      throw TokenStoreError("Failed to write token: " + utils::os_error_text(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0)
      throw TokenStoreError("Failed to write token: " + utils::os_error_text(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  utils::UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. The result is ignored because the new file is already in
  // place.
  if (dir) ::fsync(dir.get());
}

void remove_token_file(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  // The file may vanish between the two calls, which still counts as deleted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw TokenStoreError(utils::os_error_text(errno));
}

}  // namespace qk::services::account
