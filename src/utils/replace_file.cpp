#include "utils/replace_file.h"

#include "utils/os_error_text.h"
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace qk::utils {
namespace {

[[noreturn]] void fail(int error_number) { throw FileWriteError(os_error_text(error_number)); }

// Creates a new, empty file next to `path` that no one else has opened.
std::pair<std::string, UniqueFd> create_temp_beside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0;; ++attempt) {
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(random() & 0xffffffffffffull));
    std::string temp = folder + "." + name + "." + suffix + ".part";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd) return {std::move(temp), std::move(fd)};
    if (errno != EEXIST || attempt == 16) fail(errno);
  }
}

// Removes the temporary file unless it has been renamed into place.
class TempGuard {
 public:
  explicit TempGuard(std::string path) : path_(std::move(path)) {}
  ~TempGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// Where the new file goes: a link's target, so the link keeps pointing at the sheet.
std::string final_path(const std::string& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// True for a regular file the user may write in a folder where the user may not create files:
// no temporary file can go beside it, so it is written in place.
bool writable_only_in_place(const std::string& path) {
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0;
}

void write_in_place(const std::string& path, const std::function<void(const std::string&)>& write_into) {
  write_into(path);
  UniqueFd written(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!written || ::fsync(written.get()) != 0 || written.close() != 0) fail(errno);
}

}  // namespace

void replace_file(const std::string& chosen_path,
                  const std::function<void(const std::string& temp_path)>& write_into) {
  const std::string path = final_path(chosen_path);
  if (writable_only_in_place(path)) return write_in_place(path, write_into);
  auto [temp, fd] = create_temp_beside(path);
  TempGuard guard(temp);
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    (void)::fchmod(fd.get(), existing.st_mode & 07777);
  write_into(temp);
  // The writer may have replaced the file under that name: make whatever is there durable.
  UniqueFd written(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!written || ::fsync(written.get()) != 0) fail(errno);
  if (fd.close() != 0 || written.close() != 0) fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  guard.release();
}

void replace_file_contents(const std::string& path, std::string_view bytes) {
  replace_file(path, [&](const std::string& temp) {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno);
      done += static_cast<std::size_t>(n);
    }
    if (fd.close() != 0) fail(errno);
  });
}

}  // namespace qk::utils
