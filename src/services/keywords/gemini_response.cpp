/*
 * Turns a reply body into a message and a JSON result in two stages: the strict reader fills the
 * record, then keyword_result_of unwraps a result that is itself JSON text.
 */
#include "services/keywords/gemini_response.h"

#include "services/account/strict_json.h"
#include "base/bounded_json.h"

namespace qk::services {

using nlohmann::json;

GeminiResponse parse_gemini_response(std::string_view body) {
  GeminiResponse reply;
  try {
    const account::JsonNode node = account::parse_json_strictly(body);
    const account::FieldReader fields[] = {
        {"message", true, [&](const account::JsonNode& value) { reply.message = account::read_string(value); }},
        {"result", true, [&](const account::JsonNode& value) { reply.result = account::to_json(value); }},
    };
    account::read_record(node, "GeminiResponse", fields);
  } catch (const account::JsonReadError& e) {
    // Callers see one exception type for a malformed body, with the reader's text kept.
    throw ReplyFormatError(e.what());
  }
  return reply;
}

json keyword_result_of(const json& result) {
  if (!result.is_string()) return result;
  const auto& text = result.get_ref<const std::string&>();
  json parsed = base::parse_json_bounded(text);
  // The text {"a":1} becomes an object, while plain words come back unchanged.
  return parsed.is_discarded() ? result : parsed;
}

}  // namespace qk::services
