#include "io/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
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

// Copies `length` bytes of `from` at `offset` to the end of `to`: inside the
// kernel where the file systems allow it, else through a buffer.
void copy_range(int from, std::uint64_t offset, std::uint64_t length, int to) {
  auto in_offset = static_cast<off64_t>(offset);
  bool in_kernel = true;
  while (length > 0) {
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    ssize_t copied = -1;
    if (in_kernel) {
      copied = checked(ReplaceStep::Write, [&] { return ::copy_file_range(from, &in_offset, to, nullptr, block, 0); });
      if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        in_kernel = false;
        continue;
      }
    } else {
      thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[1u << 20]);
      copied = ::pread(from, buffer.get(), std::min<std::size_t>(block, 1u << 20), in_offset);
      if (copied > 0) {
        write_all(to, ByteView(buffer.get(), static_cast<std::size_t>(copied)));
        in_offset += copied;
      }
    }
    if (copied < 0) {
      if (errno == EINTR) continue;
      throw MetadataError::io_errno(errno);
    }
    if (copied == 0) throw MetadataError::unexpected_eof();  // the old file shrank meanwhile
    length -= static_cast<std::uint64_t>(copied);
  }
}

void write_content(int fd, const NewContent& content, int old_fd) {
  for (const NewContent::Piece& piece : content.pieces()) {
    if (piece.from_old) {
      copy_range(old_fd, piece.offset, piece.length, fd);
    } else {
      write_all(fd, piece.made);
    }
  }
}

// Writes the temporary file with `write`, then puts it in place of the image.
template <typename Write>
void replace_with(const std::string& given_path, Write&& write) {
  // Through a link, the photo it points at is replaced and the link stays.
  const std::string path = link_target(given_path);
  struct stat image {};
  if (::stat(path.c_str(), &image) != 0) throw MetadataError::io_errno(errno);

  TemporaryFile temporary(path);
  write(temporary.fd());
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

void replace_file(const std::string& path, ByteView content) {
  replace_with(path, [&](int fd) { write_all(fd, content); });
}

void replace_file(const std::string& path, const NewContent& content, int old_fd) {
  replace_with(path, [&](int fd) { write_content(fd, content, old_fd); });
}

}  // namespace orvandel
