#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace qk::base {

// How deep a JSON text from outside may nest its arrays and objects. Deeper texts are refused
// while parsing, before any value exists, so every later walk over a parsed value (copies,
// printing, comparisons) stays within a bounded recursion.
inline constexpr int kMaxJsonNesting = 128;

// Sees each key of the text's outermost object in text order, a repeated key each time it occurs.
using TopLevelKeyWatch = std::function<void(const std::string& key)>;

// Parses `text` as JSON, in time linear in its length; the value is discarded (is_discarded())
// when the text is not JSON or nests deeper than kMaxJsonNesting. `watch`, when given, sees the
// keys of the outermost object while the text is checked, before the value is built.
nlohmann::json parse_json_bounded(std::string_view text, const TopLevelKeyWatch& watch = nullptr);

}  // namespace qk::base
