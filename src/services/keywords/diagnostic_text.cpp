#include "services/keywords/diagnostic_text.h"

#include <cstdio>

namespace qk::services {
namespace {

using nlohmann::json;

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_debug(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null: out += "Null"; return;
    case json::value_t::boolean: out += value.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: out += "Number(" + value.dump() + ")"; return;
    case json::value_t::string:
      out += "String(";
      append_quoted(out, value.get_ref<const std::string&>());
      out += ')';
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
        append_quoted(out, key);
        out += ": ";
        append_debug(out, member);
      }
      out += '}';
      return;
    }
    default: out += "Null"; return;
  }
}

void print_line(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string json_debug_form(const json& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

std::string quoted_debug_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back off over continuation bytes to the start of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void print_out_line(std::string_view line) { print_line(stdout, line); }
void print_err_line(std::string_view line) { print_line(stderr, line); }

}  // namespace qk::services
