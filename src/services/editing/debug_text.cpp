/*
 * Formats values for diagnostic output by nesting: the optional forms wrap the list or quoted
 * form, and a list quotes each element, so a present list of a and b prints as Some(["a", "b"]).
 */
#include "services/editing/debug_text.h"

#include "utils/debug_text.h"

#include <cstdio>

namespace qk::services {

std::string debug_quoted(std::string_view text) { return utils::quoted_debug_text(text); }

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  return out + "]";
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

std::string debug_optional(const std::optional<std::vector<std::string>>& texts) {
  return texts ? "Some(" + debug_list(*texts) + ")" : "None";
}

void print_line(std::FILE* stream, const std::string& line) {
  // The line feed is joined on first so that a single fwrite carries both; the flush then passes
  // the line on at once even when the stream is buffered.
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace qk::services
