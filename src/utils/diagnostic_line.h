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

// The diagnostic lines of one piece of work, kept until they are written together in one
// piece: the lines of work done side by side never mix, and a dozen lines cost one write.
class DiagnosticLines {
 public:
  void add(std::string_view text) { text_.append(text).push_back('\n'); }
  const std::string& text() const { return text_; }

  // Writes the lines kept so far and forgets them.
  void write_to(std::FILE* stream) {
    if (text_.empty()) return;
    std::fwrite(text_.data(), 1, text_.size(), stream);
    std::fflush(stream);
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace qk::utils
