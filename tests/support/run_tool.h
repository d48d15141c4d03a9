#pragma once
#include <string>

namespace qk::test {

struct ToolOutput {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a shell command line of an outside tool (a test oracle) and collects what it printed.
ToolOutput run_tool(const std::string& command_line);

// The Python interpreter with the packages the oracles use (Debian's, not one from PATH).
inline constexpr const char* kPython = "/usr/bin/python3";

// Quotes a text as one shell word.
std::string shell_quote(const std::string& text);

// Reads or writes a whole file as bytes.
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);

}  // namespace qk::test
