#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace qk::utils {

// Writes one diagnostic line (the text and a line break) in one piece, so that lines written by
// parallel tasks never interleave within a line.
inline void print_line(std::FILE* stream, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

inline void print_out(std::string_view text) { print_line(stdout, text); }
inline void print_err(std::string_view text) { print_line(stderr, text); }

}  // namespace qk::utils
