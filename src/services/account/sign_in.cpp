#include "services/account/sign_in.h"

#include "services/account/account_error.h"
#include "services/account/json_debug_form.h"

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
      return {email->get<std::string>(), password->get<std::string>()};
    }
    throw AccountError("Invalid email");
  }
}

std::string reply_text_without_token(const std::string& body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) {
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
    std::cout << "[DEBUG] Send error: " << e.what() << std::endl;
    throw;
  }
  std::cout << "[DEBUG] Response status: " << status_line(reply.status) << std::endl;
  std::cout << "[DEBUG] Response text: " << reply_text_without_token(reply.body) << std::endl;
  LoginResponse decoded = decode_login_response(reply.body);
  std::cout << "[DEBUG] Login successful for user: " << decoded.user.email << std::endl;
  co_return decoded;
}

}  // namespace qk::services::account
