#include "io/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>

#include "io/file_io.hpp"
#include "orvandel/error.hpp"

namespace orvandel {
namespace {

thread_local std::optional<ReplaceStep> injected_failure;
thread_local void (*step_observer)(ReplaceStep) = nullptr;

// Runs one step, or fails it without running it when a test asked for that.
template <typename Step>
auto checked(ReplaceStep step, Step&& run) -> decltype(run()) {
  if (step_observer != nullptr) step_observer(step);
  if (injected_failure == step) {
    errno = EIO;
    return -1;
  }
  return run();
}

std::string random_part() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string text(8, 'x');
  for (char& c : text) c = kAlphabet[pick(generator)];
  return text;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a link points at, or `path` itself when it is no link.
std::string link_target(const std::string& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// The temporary files of replacements still running, removed when the process
// ends through std::quick_exit before they are renamed into place.
struct PendingFiles {
  std::mutex mutex;
  std::set<std::string> names;
  bool ending = false;
};

PendingFiles& pending() {
  // Never destroyed: replacements may still run while the process ends.
  static PendingFiles* files = [] {
    auto* created = new PendingFiles;
    std::at_quick_exit([] {
      PendingFiles& all = pending();
      std::lock_guard lock(all.mutex);
      all.ending = true;
      for (const std::string& name : all.names) ::unlink(name.c_str());
      all.names.clear();
    });
    return created;
  }();
  return *files;
}

bool track(const std::string& name) {
  PendingFiles& all = pending();
  std::lock_guard lock(all.mutex);
  if (all.ending) return false;
  all.names.insert(name);
  return true;
}

void untrack(const std::string& name) {
  PendingFiles& all = pending();
  std::lock_guard lock(all.mutex);
  all.names.erase(name);
}

// The longest file name the folder's file system takes.
std::size_t name_max_in(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// Removes the temporary file unless the rename has consumed it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& image_path) {
    const std::size_t name_max = name_max_in(folder_of(image_path));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = temporary_name_for(image_path, random_part(), name_max);
      if (!track(name)) throw MetadataError::io_errno(ECANCELED);  // the process is ending
      const int fd = checked(ReplaceStep::Create, [&] {
        return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      });
      if (fd >= 0) {
        fd_ = FileDescriptor(fd);
        name_ = std::move(name);
        return;
      }
      const int error = errno;
      untrack(name);
      errno = error;
      if (errno != EEXIST) break;
    }
    throw MetadataError::io_errno(errno);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (name_.empty()) return;
    ::unlink(name_.c_str());
    untrack(name_);
  }

  int fd() const { return fd_.get(); }
  FileDescriptor& descriptor() { return fd_; }
  const std::string& name() const { return name_; }
  void renamed() {
    untrack(name_);
    name_.clear();
  }

 private:
  FileDescriptor fd_;
  std::string name_;
};

void write_all(int fd, ByteView content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const std::size_t block = std::min<std::size_t>(content.size() - done, 1u << 20);
    const ssize_t wrote = checked(ReplaceStep::Write, [&] { return ::write(fd, content.data() + done, block); });
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw MetadataError::io_errno(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

void inject_replace_failure(std::optional<ReplaceStep> step) { injected_failure = step; }

void observe_replace_steps(void (*observer)(ReplaceStep)) { step_observer = observer; }

std::string temporary_name_for(const std::string& path, const std::string& random, std::size_t name_max) {
  const auto slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > name_start;
  const std::string ending = "." + random + ".tmp_b";
  std::size_t stem_end = has_extension ? dot : path.size();
  const std::size_t room = name_max > ending.size() ? name_max - ending.size() : 0;
  if (stem_end - name_start > room) {
    stem_end = name_start + room;
    while (stem_end > name_start && (static_cast<unsigned char>(path[stem_end]) & 0xC0) == 0x80) --stem_end;
  }
  return path.substr(0, stem_end) + ending;
}

void replace_file(const std::string& given_path, ByteView content) {
  // Through a link, the photo it points at is replaced and the link stays.
  const std::string path = link_target(given_path);
  struct stat image {};
  if (::stat(path.c_str(), &image) != 0) throw MetadataError::io_errno(errno);

  TemporaryFile temporary(path);
  write_all(temporary.fd(), content);
  if (checked(ReplaceStep::SetMode, [&] { return ::fchmod(temporary.fd(), image.st_mode & 07777); }) != 0) {
    throw MetadataError::io_errno(errno);
  }
  if (checked(ReplaceStep::Sync, [&] { return ::fsync(temporary.fd()); }) != 0) throw MetadataError::io_errno(errno);
  const int close_result = checked(ReplaceStep::Close, [&] {
    const int error = temporary.descriptor().close_checked();
    errno = error;
    return error == 0 ? 0 : -1;
  });
  if (close_result != 0) throw MetadataError::io_errno(errno);
  if (checked(ReplaceStep::Rename, [&] { return ::rename(temporary.name().c_str(), path.c_str()); }) != 0) {
    throw MetadataError::io_errno(errno);
  }
  temporary.renamed();

  // Make the rename itself durable; the image is already replaced, so a
  // failure here changes nothing for the caller.
  const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace orvandel
