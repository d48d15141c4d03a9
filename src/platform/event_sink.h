#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qk::platform {

// Where named events to the page go. Senders ignore the outcome.
class EventSink {
 public:
  virtual ~EventSink() = default;

  // Checks the name, serialises the payload once as compact JSON and hands it on.
  // Answers false when the name is refused or nobody could take the event.
  bool emit(std::string_view name, const nlohmann::json& payload) {
    if (!is_valid_event_name(name)) return false;
    std::string text;
    try {
      text = payload.dump();
    } catch (const nlohmann::json::exception&) {
      return false;
    }
    return deliver(name, text);
  }

  // Event names are made of letters, digits and the characters - / : _ only.
  static bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '/' || c == ':' || c == '_';
      if (!ok) return false;
    }
    return true;
  }

 protected:
  // Delivers an event whose payload is already compact JSON text. Thread-safe; never waits
  // for the page.
  virtual bool deliver(std::string_view name, const std::string& payload_json) = 0;
};

}  // namespace qk::platform
