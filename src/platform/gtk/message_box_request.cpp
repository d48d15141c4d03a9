/*
 * Turns the page's JSON into a checked request, and the way a box was closed into a JSON literal.
 */
#include "platform/gtk/message_box_request.h"

#include <nlohmann/json.hpp>

namespace qk::platform::gtk {

std::optional<MessageBoxRequest> parse_message_box_request(const std::string& message) {
  // With exceptions switched off, invalid JSON gives a discarded value, which is no object and so
  // fails the next test.
  const nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
  if (!request.is_object()) return std::nullopt;
  const auto kind = request.find("kind");
  const auto text = request.find("message");
  if (kind == request.end() || !kind->is_string() || text == request.end() || !text->is_string()) return std::nullopt;
  MessageBoxRequest parsed;
  if (*kind == "alert") {
    parsed.kind = MessageBoxRequest::Kind::alert;
  } else if (*kind == "confirm") {
    parsed.kind = MessageBoxRequest::Kind::confirm;
  } else {
    return std::nullopt;
  }
  parsed.text = text->get<std::string>();
  return parsed;
}

std::string message_box_answer(MessageBoxRequest::Kind kind, bool accepted) {
  // An alert has no outcome to report, so how it was closed is ignored.
  if (kind == MessageBoxRequest::Kind::alert) return "null";
  return accepted ? "true" : "false";
}

}  // namespace qk::platform::gtk
