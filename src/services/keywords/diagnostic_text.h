#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qk::services {

// A JSON value as the diagnostic lines show it: Null, Bool(true), Number(1), String("a\n"),
// Array [..], Object {"key": ..}, members in key order.
std::string json_debug_form(const nlohmann::json& value);

// At most the first `max_bytes` bytes of a UTF-8 text, cut back to the last character boundary
// so that no character is split.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace qk::services
