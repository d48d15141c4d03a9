#include "services/account/sign_in.h"

#include "services/account/account_error.h"
#include "services/account/json_debug_form.h"
#include "utils/bounded_json.h"

#include <cctype>
#include <iostream>

namespace qk::services::account {
namespace {

[[noreturn]] void invalid_parameters(const nlohmann::json& value) {
  throw AccountError("Invalid login parameters: " + json_debug_form(value, true));
}

bool is_non_empty_object(const nlohmann::json& value) { return value.is_object() && !value.empty(); }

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

LoginCredentials read_login_credentials(const nlohmann::json& credentials) {
  const nlohmann::json* current = &credentials;
  for (;;) {
    if (!is_non_empty_object(*current)) invalid_parameters(*current);
    if (auto inner = current->find("credentials"); inner != current->end()) {
      if (!inner->is_object()) invalid_parameters(*inner);
      current = &*inner;
      continue;
    }
    auto email = current->find("email");
    auto password = current->find("password");
    if (email != current->end() && is_non_empty_object(*email) && email->contains("email") &&
        email->contains("password")) {
      current = &*email;
      continue;
    }
    if (email == current->end() || password == current->end()) invalid_parameters(*current);
    if (email->is_object() && password->is_object()) {
      current = &*email;
      continue;
    }
    if (email->is_string()) {
      if (!password->is_string()) throw AccountError("Invalid password");
      // No address or password is that long; such texts are never sent.
      if (email->get_ref<const std::string&>().size() > kMaxCredentialBytes) throw AccountError("Invalid email");
      if (password->get_ref<const std::string&>().size() > kMaxCredentialBytes)
        throw AccountError("Invalid password");
      return {email->get<std::string>(), password->get<std::string>()};
    }
    throw AccountError("Invalid email");
  }
}

std::string reply_text_without_token(const std::string& body) {
  nlohmann::json parsed = utils::parse_json_bounded(body);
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

asio::awaitable<LoginResponse> sign_in_request(runtime::Runtime& runtime, const ApiClient& client,
                                               const LoginCredentials& credentials) {
  std::cout << "[DEBUG] Attempting login for email: " << credentials.email << std::endl;
  const nlohmann::json body = {{"email", credentials.email}, {"password", credentials.password}};
  std::cout << "[DEBUG] Request body: " << json_debug_form(body, true) << std::endl;
  HttpRequest request;
  request.method = "POST";
  request.url = client.base_url + "/auth/login";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  HttpReply reply;
  try {
    reply = co_await client.client->send_async(runtime, std::move(request));
  } catch (const HttpError& e) {
    // A reply whose body could not be read still shows its status; only no reply is a send error.
    if (e.status()) std::cout << "[DEBUG] Response status: " << status_line(*e.status()) << std::endl;
    else std::cout << "[DEBUG] Send error: " << e.what() << std::endl;
    throw;
  }
  std::cout << "[DEBUG] Response status: " << status_line(reply.status) << std::endl;
  std::cout << "[DEBUG] Response text: " << reply_text_without_token(reply.body) << std::endl;
  LoginResponse decoded = decode_login_response(reply.body);
  std::cout << "[DEBUG] Login successful for user: " << decoded.user.email << std::endl;
  co_return decoded;
}

}  // namespace qk::services::account
