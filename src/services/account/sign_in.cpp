/*
 * Reduces a sign-in argument of several possible shapes to one e-mail and password pair, then
 * posts such a pair and decodes the reply. Bad arguments end as AccountError before a request is
 * built; transport and decoding errors pass through to the caller. The request coroutine takes its
 * runtime, client and credentials by reference, so they must outlive it.
 */
#include "services/account/sign_in.h"

#include "services/account/account_error.h"
#include "services/account/json_debug_form.h"

#include <iostream>

namespace qk::services::account {
namespace {

[[noreturn]] void invalid_parameters(const nlohmann::json& value) {
  throw AccountError("Invalid login parameters: " + json_debug_form(value, true));
}

bool is_non_empty_object(const nlohmann::json& value) { return value.is_object() && !value.empty(); }

}  // namespace

LoginCredentials read_login_credentials(const nlohmann::json& credentials) {
  const nlohmann::json* current = &credentials;
  for (;;) {
    if (!is_non_empty_object(*current)) invalid_parameters(*current);
    // The wrapper wins over an "email" beside it. Each pass moves to a child of the current
    // object, so the loop ends at the innermost level at the latest.
    if (auto inner = current->find("credentials"); inner != current->end()) {
      if (!inner->is_object()) invalid_parameters(*inner);
      current = &*inner;
      continue;
    }
    auto email = current->find("email");
    auto password = current->find("password");
    // This runs before the test for a missing password, so {"email":{"email":"a","password":"b"}}
    // is accepted with no outer "password".
    if (email != current->end() && is_non_empty_object(*email) && email->contains("email") &&
        email->contains("password")) {
      current = &*email;
      continue;
    }
    if (email == current->end() || password == current->end()) invalid_parameters(*current);
    // Here the inner object lacks "email" or "password", so the next pass succeeds only if it
    // holds a further wrapper; otherwise the failure shows that inner object.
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

asio::awaitable<LoginResponse> sign_in_request(runtime::Runtime& runtime, const ApiClient& client,
                                               const LoginCredentials& credentials) {
  std::cout << "[DEBUG] Attempting login for email: " << credentials.email << std::endl;
  const nlohmann::json body = {{"email", credentials.email}, {"password", credentials.password}};
  std::cout << "[DEBUG] Request body: " << json_debug_form(body, true) << std::endl;
  HttpRequest request;
  request.method = "POST";
  request.url = client.base_url + "/auth/login";
  request.headers.emplace_back("Content-Type", "application/json");
  // By default dump() throws on bytes that are not UTF-8; this handler puts U+FFFD in their place.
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
  // The status is only printed: whether the body decodes decides success.
  LoginResponse decoded = decode_login_response(reply.body);
  std::cout << "[DEBUG] Login successful for user: " << decoded.user.email << std::endl;
  co_return decoded;
}

}  // namespace qk::services::account
