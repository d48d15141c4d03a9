#include "services/account/token_free_text.h"

#include "base/bounded_json.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace qk::services::account {
namespace {

void redact_tokens(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (key == "token") member = "[hidden]";
      else redact_tokens(member);
    }
  } else if (value.is_array()) {
    for (auto& item : value) redact_tokens(item);
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The end of the string literal that starts at `at` (its opening quote), in well-formed JSON.
std::size_t literal_end(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return i + 1;
}

// The end of the value that starts at `at`, in well-formed JSON; nesting is counted, not
// recursed into.
std::size_t value_end(std::string_view text, std::size_t at) {
  if (text[at] == '"') return literal_end(text, at);
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
  }
  std::size_t open = 0;
  std::size_t i = at;
  do {
    const char c = text[i];
    if (c == '"') {
      i = literal_end(text, i);
      continue;
    }
    if (c == '{' || c == '[') ++open;
    if (c == '}' || c == ']') --open;
    ++i;
  } while (open > 0);
  return i;
}

// Well-formed JSON text as it is, with the value of every member named "token" (at any depth)
// and the first element of a top-level array replaced by "[hidden]". One pass over the text,
// without recursion, for texts too deep to be rebuilt as values.
std::string hide_tokens_in_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  if (const std::size_t open = skip_space(text, 0); open < text.size() && text[open] == '[') {
    if (const std::size_t first = skip_space(text, open + 1); first < text.size() && text[first] == '"') {
      out.append(text.substr(0, first)).append("\"[hidden]\"");
      i = literal_end(text, first);
    }
  }
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    const std::size_t end = literal_end(text, i);
    out.append(text.substr(i, end - i));
    const std::size_t colon = skip_space(text, end);
    const bool is_key = colon < text.size() && text[colon] == ':';
    if (is_key && nlohmann::json::parse(text.substr(i, end - i), nullptr, false) == "token") {
      const std::size_t value = skip_space(text, colon + 1);
      out.append(text.substr(end, value - end)).append("\"[hidden]\"");
      i = value_end(text, value);
      continue;
    }
    i = end;
  }
  return out;
}

bool mentions_token(const std::string& text) {
  std::string lowered(text);
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find("token") != std::string::npos;
}

}  // namespace

std::string reply_text_without_token(const std::string& body) {
  nlohmann::json parsed = base::parse_json_bounded(body);
  if (parsed.is_discarded()) {
    // JSON nested too deep to rebuild is shown as it was sent, its tokens hidden.
    if (nlohmann::json::accept(body)) return hide_tokens_in_text(body);
    if (mentions_token(body)) return "[" + std::to_string(body.size()) + " bytes not shown: they may hold the token]";
    return body;
  }
  if (parsed.is_array() && !parsed.empty() && parsed[0].is_string()) parsed[0] = "[hidden]";
  redact_tokens(parsed);
  return parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qk::services::account
