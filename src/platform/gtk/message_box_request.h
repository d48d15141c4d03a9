#pragma once
#include <optional>
#include <string>

namespace qk::platform::gtk {

// One message box the page asks for through its alert or confirm.
struct MessageBoxRequest {
  enum class Kind { alert, confirm };
  Kind kind = Kind::alert;
  std::string text;
};

// Reads the page's message {"kind":"alert"|"confirm","message":<text>}; nothing for any other.
std::optional<MessageBoxRequest> parse_message_box_request(const std::string& message);

// The answer the page's promise is settled with, as JSON text: null for an alert; for a confirm
// true when the user chose 确定 and false for any other way of closing the box.
std::string message_box_answer(MessageBoxRequest::Kind kind, bool accepted);

}  // namespace qk::platform::gtk
