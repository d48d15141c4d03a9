/*
 * Runs outside commands through the shell and moves whole files in and out as bytes. Output is
 * captured in a fresh temporary folder, read back, and the folder is then removed.
 */
#include "support/run_tool.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qk::test {

std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A quote inside the text closes the word, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ToolOutput run_tool(const std::string& command_line) {
  char pattern[] = "/tmp/qk-tool-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string folder = pattern;
  const std::string out_path = folder + "/out";
  const std::string err_path = folder + "/err";
  // The parentheses make the redirections cover the whole line, even several commands; a tool that
  // reads its input meets end of file at once.
  const int status = std::system(("(" + command_line + ") >" + out_path + " 2>" + err_path + " </dev/null").c_str());
  ToolOutput output;
  // -1 marks a shell that did not exit normally.
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  output.out = read_file_bytes(out_path);
  output.err = read_file_bytes(err_path);
  std::filesystem::remove_all(folder);
  return output;
}

}  // namespace qk::test
