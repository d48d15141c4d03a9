/*
 * Converts between the page's text messages and C++ values. On the way in, a channel message is
 * split into its call name and body, and a command call is parsed under limits on size and
 * nesting. On the way out, envelopes and scripts are assembled as text: names, errors and answers
 * are escaped through to_json_text, while ready-made JSON is pasted in unchanged and must already
 * be valid.
 */
#include "platform/gtk/page_messages.h"

namespace qk::platform::gtk {

namespace {

struct TooDeep {};

}  // namespace

std::optional<PageCall> parse_page_call(std::string_view message, std::string& error) {
  if (message.size() > kMaxCallBytes) {
    error = "Malformed command call: larger than " + std::to_string(kMaxCallBytes >> 20) + " MiB";
    return std::nullopt;
  }
  // The parser keeps its own stack, but copying, printing and comparing values recurse: nesting
  // is refused while parsing, before the value exists.
  const auto bounded = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    // The outermost container has depth 0, so a limit of 2 would let [[1]] pass and stop [[[1]]].
    // Returning false instead would merely discard the value and go on parsing.
    if (opens && depth >= kMaxCallNesting) throw TooDeep{};
    return true;
  };
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(message, bounded, false);
  } catch (const TooDeep&) {
    error = "Malformed command call: nested deeper than " + std::to_string(kMaxCallNesting) + " levels";
    return std::nullopt;
  }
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
  // Missing and null arguments both leave the call's default in place; any other value that is not
  // an object is refused.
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
  // Invalid UTF-8 is replaced in the output, where the library's default handler would throw.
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
  // The guard in front makes the script do nothing on a page that has no host object.
  script.append(to_json_text(std::string(name))).append(",").append(payload_json).append(");");
  return script;
}

std::optional<ChannelMessage> split_channel_message(std::string_view posted) {
  // The extra character leaves room for the newline after a name of exactly kMaxCallNameBytes; a
  // longer name finds no newline and is refused. For example, "ab\nxyz" splits into "ab" and
  // "xyz".
  const std::size_t end = posted.substr(0, kMaxCallNameBytes + 1).find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  const std::string_view call = posted.substr(0, end);
  for (const char c : call) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    if (!allowed) return std::nullopt;
  }
  return ChannelMessage{std::string(call), posted.substr(end + 1)};
}

std::string settle_script(std::string_view call, std::string_view answer) {
  std::string script = "window.__QK_CHANNELS__&&window.__QK_CHANNELS__.settle(";
  // The answer is encoded as a JSON string even when it is JSON itself, so settle receives text
  // and not an object.
  script.append(to_json_text(std::string(call))).append(",").append(to_json_text(std::string(answer))).append(");");
  return script;
}

}  // namespace qk::platform::gtk
