#pragma once
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qk::services {

// The keyword service's reply: a message text and the keyword result (any JSON value).
struct GeminiResponse {
  std::string message;
  nlohmann::json result;
};

// Thrown when a reply body is not a GeminiResponse; what() names what is wrong and where.
class ReplyFormatError : public std::runtime_error {
 public:
  explicit ReplyFormatError(const std::string& text) : std::runtime_error(text) {}
};

// Decodes a reply body: an object with a text `message` and a `result` (null counts as given;
// other members are ignored; either given twice fails), or the array [message, result].
// White space may surround the value; anything else after it fails.
GeminiResponse parse_gemini_response(std::string_view body);

// The keyword result carried by `result`: a JSON text that parses as JSON gives the parsed
// value, a text that does not (nesting deeper than utils::kMaxJsonNesting included) stays that
// text; every other value is used as it is.
nlohmann::json keyword_result_of(const nlohmann::json& result);

}  // namespace qk::services

namespace qk::services {

// A keyword result the commands can mark and save is an object, or null (an empty object).
inline bool is_usable_keyword_result(const nlohmann::json& result) { return result.is_object() || result.is_null(); }

// The failure of a keyword path whose result is a text, a number, a boolean or an array.
inline constexpr const char* kUnusableResultText = "The keyword service answered a result that is not an object";

}  // namespace qk::services
