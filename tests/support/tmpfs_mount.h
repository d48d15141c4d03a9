#pragma once
#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace qk::test {

// A small tmpfs mounted on an empty folder for the length of a test (the tests run as root).
// mounted() is false where the system refuses the mount.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& at, const std::string& size = "4m") : path_(at) {
    std::filesystem::create_directories(path_);
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  // Makes the file system read-only; answers false when that fails.
  bool make_read_only() {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace qk::test
