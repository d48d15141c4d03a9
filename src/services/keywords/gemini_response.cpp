#include "services/keywords/gemini_response.h"

namespace qk::services {
namespace {

using nlohmann::json;

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

[[noreturn]] void fail(const std::string& text) { throw ReplyFormatError(text); }

std::string message_of(const json& value) {
  if (!value.is_string()) fail("invalid type: " + kind_of(value) + ", expected a string for field `message`");
  return value.get<std::string>();
}

// Parses the body, counting how often each of the two members appears in the outer object.
json parse_counting(std::string_view body, int& messages, int& results) {
  auto count_members = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (key == "message") ++messages;
      if (key == "result") ++results;
    }
    return true;
  };
  try {
    return json::parse(body.begin(), body.end(), count_members);
  } catch (const json::parse_error& e) {
    fail(e.what());
  }
}

}  // namespace

GeminiResponse parse_gemini_response(std::string_view body) {
  int messages = 0;
  int results = 0;
  json value = parse_counting(body, messages, results);
  if (value.is_object()) {
    if (messages > 1) fail("duplicate field `message`");
    if (results > 1) fail("duplicate field `result`");
    if (messages == 0) fail("missing field `message`");
    if (results == 0) fail("missing field `result`");
    return {message_of(value["message"]), std::move(value["result"])};
  }
  if (value.is_array()) {
    if (value.size() != 2)
      fail("invalid length " + std::to_string(value.size()) + ", expected struct GeminiResponse with 2 elements");
    return {message_of(value[0]), std::move(value[1])};
  }
  fail("invalid type: " + kind_of(value) + ", expected struct GeminiResponse");
}

json keyword_result_of(const json& result) {
  if (!result.is_string()) return result;
  const auto& text = result.get_ref<const std::string&>();
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? result : parsed;
}

}  // namespace qk::services
