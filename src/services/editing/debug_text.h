#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qk::services {

// Values as the editing diagnostics show them: a text in double quotes with quotes, backslashes
// and control characters escaped by a backslash; a list in square brackets, separated by ", ".
std::string debug_quoted(std::string_view text);
std::string debug_list(const std::vector<std::string>& texts);
// Optional values: "None", or "Some(" + the value's form + ")".
std::string debug_optional(const std::optional<std::string>& text);
std::string debug_optional(const std::optional<std::vector<std::string>>& texts);

// Writes `line` and a line feed to the stream in one piece, so lines of parallel tasks never mix.
void print_line(std::FILE* stream, const std::string& line);

}  // namespace qk::services
