#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qk::services {

// A JSON value as the diagnostic lines show it: Null, Bool(true), Number(1), String("a\n"),
// Array [..], Object {"key": ..}, members in key order.
std::string json_debug_form(const nlohmann::json& value);

// A text in double quotes with quotes, backslashes and control characters escaped, as the
// debug form writes texts.
std::string quoted_debug_text(std::string_view text);

// At most the first `max_bytes` bytes of a UTF-8 text, cut back to the last character boundary
// so that no character is split.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Writes one diagnostic line (a line break is added) to standard output or standard error.
void print_out_line(std::string_view line);
void print_err_line(std::string_view line);

}  // namespace qk::services
