#include "services/keywords/diagnostic_text.h"

#include "services/editing/debug_text.h"

namespace qk::services {
namespace {

using nlohmann::json;

void append_debug(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null: out += "Null"; return;
    case json::value_t::boolean: out += value.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: out += "Number(" + value.dump() + ")"; return;
    case json::value_t::string:
      out += "String(" + debug_quoted(value.get_ref<const std::string&>()) + ")";
      return;
    case json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const json& element : value) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, element);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += debug_quoted(key);
        out += ": ";
        append_debug(out, member);
      }
      out += '}';
      return;
    }
    default: out += "Null"; return;
  }
}

}  // namespace

std::string json_debug_form(const json& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back off over continuation bytes to the start of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace qk::services
