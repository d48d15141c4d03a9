#include "platform/gtk/page_messages.h"

namespace qk::platform::gtk {

std::optional<PageCall> parse_page_call(std::string_view message, std::string& error) {
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error = "Malformed command call";
    return std::nullopt;
  }
  auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string()) {
    error = "Malformed command call: no command name";
    return std::nullopt;
  }
  PageCall call;
  call.command = command->get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object()) {
      error = "Malformed command call: arguments must be an object";
      return std::nullopt;
    }
    call.args = std::move(*args);
  }
  return call;
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ok_envelope(std::string_view value_json) {
  std::string text = "{\"ok\":";
  text.append(value_json).append("}");
  return text;
}

std::string error_envelope(std::string_view text) {
  return to_json_text(nlohmann::json{{"error", std::string(text)}});
}

std::string event_script(std::string_view name, std::string_view payload_json) {
  std::string script = "window.__QK_HOST__&&window.__QK_HOST__.__emit(";
  script.append(to_json_text(std::string(name))).append(",").append(payload_json).append(");");
  return script;
}

}  // namespace qk::platform::gtk
