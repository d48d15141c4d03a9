#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qk::utils {

// A failed file write; what() is the system's error text ("... (os error N)") or the writer's.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the file at `path` as a whole: `write_into` fills a new temporary file in the same
// folder (given its path), which is then renamed over `path`. After a failure `path` is as it
// was before and the temporary file is gone. A file already at `path` passes its permissions on;
// a link at `path` keeps pointing at the file it points at, which is the one replaced.
// A writable file in a folder where no file can be created is written in place instead (given
// its own path); a failure then may leave it part-written.
// Throws FileWriteError, or whatever `write_into` throws.
void replace_file(const std::string& path, const std::function<void(const std::string& temp_path)>& write_into);

// Replaces the file at `path` with `bytes`, as above.
void replace_file_contents(const std::string& path, std::string_view bytes);

}  // namespace qk::utils
