#pragma once
#include <nlohmann/json.hpp>

#include <string_view>

namespace qk::utils {

// How deep a JSON text from outside may nest its arrays and objects. Deeper texts are refused
// while parsing, before any value exists, so every later walk over a parsed value (copies,
// printing, comparisons) stays within a bounded recursion.
inline constexpr int kMaxJsonNesting = 128;

// Parses `text` as JSON; the value is discarded (is_discarded()) when the text is not JSON or
// nests deeper than kMaxJsonNesting. `watch`, when given, sees every parser event as well and
// decides, as nlohmann's parser callback does, whether the value is kept.
nlohmann::json parse_json_bounded(std::string_view text, const nlohmann::json::parser_callback_t& watch = nullptr);

}  // namespace qk::utils
