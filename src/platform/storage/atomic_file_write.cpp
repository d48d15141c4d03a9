/*
 * Replaces a file in one step, so that a reader sees either the old content or the new. The order
 * carries the guarantee: fill a temporary file, sync it, close it, rename it, then sync the folder
 * that holds the name.
 */
#include "platform/storage/atomic_file_write.h"

#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qk::platform {
namespace {

// Takes the error number as an argument, so later library calls cannot change it while the text is
// built.
std::runtime_error system_failure(const char* what, int error_number) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(error_number) + " (os error " +
                            std::to_string(error_number) + ")");
}

// Creates `folder` and its missing parents with mode 0700; an existing folder is kept as it is.
void make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw system_failure("not a folder", ENOTDIR);
    return;
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) make_private_folders(folder.parent_path());
  // EEXIST is accepted because another process may create the folder between the stat and this
  // call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw system_failure("cannot create folder", errno);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again. A short
      // write instead drops just the part that was taken.
      if (errno == EINTR) continue;
      throw system_failure("cannot write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path folder = path.parent_path();
  make_private_folders(folder);
  std::string temp = (folder.empty() ? std::filesystem::path(".") : folder).string() + "/." +
                     path.filename().string() + ".XXXXXX";
  // mkostemp puts the chosen name into `temp` itself, which the rename and the unlink then use.
  // For "/d/a.json" the pattern is "/d/.a.json.XXXXXX"; sharing the folder keeps the rename within
  // one file system.
  OpenFile file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) throw system_failure("cannot create file", errno);
  try {
    // Set on the descriptor, because mkostemp creates the file with 0600 and fchmod ignores the
    // umask.
    if (::fchmod(file.get(), mode) != 0) throw system_failure("cannot set mode", errno);
    write_all(file.get(), bytes);
    // Without this sync, a crash after the rename could leave the new name on incomplete content.
    if (::fsync(file.get()) != 0) throw system_failure("cannot sync", errno);
    if (file.close() != 0) throw system_failure("cannot close", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) throw system_failure("cannot rename", errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The new file is already in place, so failures from here on are not reported.
  OpenFile dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace qk::platform
