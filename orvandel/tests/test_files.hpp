// Files and programs for tests: a scratch folder, whole-file reads and
// writes, running an external tool.
#pragma once

#include <filesystem>
#include <string>

#include "orvandel/error.hpp"
#include "text.hpp"

namespace orvandel::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, ByteView bytes);
inline void write_file(const std::string& path, std::string_view text) { write_file(path, as_bytes(text)); }

// Files in `dir` whose names end with ".tmp_b".
int count_temporary_files(const std::filesystem::path& dir);

struct CommandResult {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs a shell command and collects its standard output and error.
CommandResult run_command(const std::string& command);

// The text of the MetadataError an action throws, or "no error".
template <typename Action>
std::string error_text(Action&& action) {
  try {
    action();
  } catch (const MetadataError& error) {
    return error.what();
  }
  return "no error";
}

// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

}  // namespace orvandel::testing
