/*
 * Gives account command tests a signed-out starting point: a fake web service, a temporary data
 * folder and an in-memory credential store, wired into the command context and the shared state
 * holders. SetUp resets that state and points a new HTTP client at the fake. The helpers then read
 * or change the state by running small coroutines on rt, each taking the holder's lock for the
 * access.
 */
#pragma once
#include "main/commands/account_session.h"
#include "main/state_holders.h"
#include "services/account/account_settings.h"
#include "support/command_harness.h"
#include "support/fake_credential_store.h"
#include "support/fake_service/account_routes.h"
#include "support/fake_service/happy_path.h"
#include "support/folder_app_handle.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qk::test {

// The account commands against the fake web service, with a temporary data folder and a
// credential store in memory. Every test starts signed out, with a fresh client pointed at the
// fake.
class AccountCommands : public CommandHarness {
 protected:
  FakeWebService fake;
  TempFolder data;
  // Built from data.path(), so it must stay declared after data: members are initialised in
  // declaration order.
  FolderAppHandle app{data.path()};
  FakeCredentialStore keyring;

  void SetUp() override {
    CommandHarness::SetUp();
    install_happy_path(fake);
    // The context gets plain pointers to members of this fixture, so it must not be used after the
    // fixture is gone.
    context.app = &app;
    context.credentials = &keyring;
    point_client_at(fake.base_url(), std::chrono::seconds(10), fake.ca_file());
    run_on(rt, [this]() -> asio::awaitable<void> {
      {
        // Replacing the whole object clears its fields, so app_handle has to be set after it. The
        // inner braces release this lock before the UserState lock is taken, so the two are not
        // held together.
        auto auth = co_await obtain<AuthService>().lock();
        *auth = AuthService{};
        auth->app_handle = &app;  // as start-up leaves it
      }
      auto state = co_await obtain<UserState>().lock();
      *state = UserState{};
    }());
  }

  // A fresh client (empty authorization, its own deduction queue) for `base_url`.
  void point_client_at(const std::string& base_url, std::chrono::milliseconds timeout,
                       std::optional<std::string> ca_file) {
    // Starts from the default settings and replaces just the timeout and the extra CA file;
    // nullopt means no extra file.
    auto settings = services::account::default_http_settings();
    settings.timeout = timeout;
    settings.extra_ca_file = std::move(ca_file);
    auto client = std::make_shared<const services::account::HttpClient>(settings);
    // A coroutine lambda reads its captures through the closure object, so the closure and the
    // locals it refers to must live until the coroutine ends.
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto api = co_await obtain<ApiClient>().lock();
      *api = ApiClient{};
      api->base_url = base_url;
      api->client = client;
    }());
  }

  // A snapshot taken under the lock. The lock is released before it is returned, so a test can run
  // commands while holding it, but later changes do not show; call again to see them.
  ApiClient client_copy() {
    return run_on(rt, []() -> asio::awaitable<ApiClient> {
      auto api = co_await obtain<ApiClient>().lock();
      co_return *api;
    }());
  }
  std::optional<std::string> authorization() {
    const ApiClient copy = client_copy();
    return run_on(rt, services::account::current_authorization(copy));
  }
  AuthService auth_state() {
    return run_on(rt, []() -> asio::awaitable<AuthService> {
      auto auth = co_await obtain<AuthService>().lock();
      co_return *auth;
    }());
  }
  UserState user_state() {
    return run_on(rt, []() -> asio::awaitable<UserState> {
      auto state = co_await obtain<UserState>().lock();
      co_return *state;
    }());
  }
  void set_user_state(UserState s) {
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto state = co_await obtain<UserState>().lock();
      *state = s;
    }());
  }
  // Changes just the token in memory and keeps app_handle. The credential store, the token file
  // and the user state are left alone; nullopt clears the token.
  void set_token(std::optional<std::string> token) {
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto auth = co_await obtain<AuthService>().lock();
      auth->token = token;
    }());
  }

  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // the same as an empty file.
  std::string read_file(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string store_file() const { return data.file("user_state.json"); }
  std::string token_file() const { return data.file("token.enc"); }

  // nlohmann turns the nested pairs into objects: {"credentials":{"email":...,"password":...}}.
  nlohmann::json sign_in_arguments(const std::string& email = "photographer@example.com") {
    return {{"credentials", {{"email", email}, {"password", "s3cret-pass"}}}};
  }
};

}  // namespace qk::test
