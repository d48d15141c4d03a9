/*
 * Turns a parsed JSON value into diagnostic text by recursion: a scalar becomes a tagged word,
 * while an array or object joins the forms of its children with commas. String values, object keys
 * and optional texts all pass through the same quoting helper.
 */
#include "services/account/json_debug_form.h"

#include "services/account/strict_json.h"
#include "utils/debug_text.h"


namespace qk::services::account {
namespace {

std::string quoted_debug(const std::string& text) { return utils::quoted_debug_text(text); }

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
        // The skip comes before the separator is written, so {"a":1,"password":"x"} gives Object
        // {"a": Number(1)} with no stray comma; the flag travels down with each recursive call.
        if (omit_password && key == "password") continue;
        if (!first) out += ", ";
        first = false;
        out += quoted_debug(key) + ": " + json_debug_form(item, omit_password);
      }
      return out + "}";
    }
    // Binary and discarded values end here; they are the library's kinds that have no form above.
    default: return "Null";
  }
}

std::string optional_text_debug_form(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + quoted_debug(*text) + ")";
}

}  // namespace qk::services::account
