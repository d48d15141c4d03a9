#include "services/account/json_debug_form.h"

#include "services/account/strict_json.h"

#include <cstdio>

namespace qk::services::account {
namespace {

std::string quoted_debug(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string json_debug_form(const nlohmann::json& value, bool omit_password) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "Null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "Bool(true)" : "Bool(false)";
    case nlohmann::json::value_t::number_integer: return "Number(" + std::to_string(value.get<std::int64_t>()) + ")";
    case nlohmann::json::value_t::number_unsigned: return "Number(" + std::to_string(value.get<std::uint64_t>()) + ")";
    case nlohmann::json::value_t::number_float: return "Number(" + format_json_float(value.get<double>()) + ")";
    case nlohmann::json::value_t::string: return "String(" + quoted_debug(value.get<std::string>()) + ")";
    case nlohmann::json::value_t::array: {
      std::string out = "Array [";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        out += json_debug_form(item, omit_password);
      }
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      std::string out = "Object {";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (omit_password && key == "password") continue;
        if (!first) out += ", ";
        first = false;
        out += quoted_debug(key) + ": " + json_debug_form(item, omit_password);
      }
      return out + "}";
    }
    default: return "Null";
  }
}

std::string optional_text_debug_form(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + quoted_debug(*text) + ")";
}

}  // namespace qk::services::account
