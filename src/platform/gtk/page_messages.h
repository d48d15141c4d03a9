#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qk::platform::gtk {

// One command call as the page's host bridge sends it: {"cmd": name, "args": {...}}.
struct PageCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// The largest call message read and the deepest nesting of arrays and objects in it (the
// call's own object counts as one level). Real calls stay far below both; a message over either
// is refused before any value of it is built.
inline constexpr std::size_t kMaxCallBytes = 128u << 20;
inline constexpr int kMaxCallNesting = 256;

// Reads a call message; on a malformed one answers nothing and puts the reason into `error`.
// Arguments left out become the empty object.
std::optional<PageCall> parse_page_call(std::string_view message, std::string& error);

// The texts with which the host bridge settles a call: {"ok": value} resolves the page's promise
// with the value, {"error": text} rejects it with the text.
std::string ok_envelope(std::string_view value_json);
std::string error_envelope(std::string_view text);

// Compact JSON of `value`; invalid UTF-8 in texts is replaced rather than failing.
std::string to_json_text(const nlohmann::json& value);

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view name, std::string_view payload_json);

// One message posted to a channel of the program: the name the page gave the call, a line break,
// then the message itself. A call name is 1 to 64 letters, digits, '-' or '_'.
struct ChannelMessage {
  std::string call;
  std::string_view text;  // a view into the posted message
};
inline constexpr std::size_t kMaxCallNameBytes = 64;

// Splits a posted message; nullopt when it names no valid call, which then cannot be answered.
std::optional<ChannelMessage> split_channel_message(std::string_view posted);

// The script that settles the page's call `call` with `answer`, handed over as a string value:
// the answer's text never becomes script. A call of no page now loaded is passed over.
std::string settle_script(std::string_view call, std::string_view answer);

}  // namespace qk::platform::gtk
