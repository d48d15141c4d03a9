// Runs under tests/support/with_keyring.sh: a private session bus with gnome-keyring.
#include "main/commands/account_fixture.h"

#include "main/app/startup_task.h"

#include "platform/secret/secret_service_store.h"
#include "services/account/credential_tokens.h"
#include "services/account/token_file.h"
#include "support/run_tool.h"

#include <cstdlib>

namespace qk::test {
namespace {

namespace account = services::account;

// What secret-tool, an independent client of the Secret Service, finds under an entry.
std::optional<std::string> lookup_with_secret_tool(const std::string& user) {
  const auto result = run_tool("secret-tool lookup service " + shell_quote(account::kAppIdentifier) + " username " +
                               shell_quote(user));
  if (result.exit_code != 0) return std::nullopt;
  return result.out;
}

// Hides the session bus from this process for one scope.
class NoSessionBus {
 public:
  NoSessionBus() {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~NoSessionBus() {
    for (const auto& [name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class KeyringRestart : public AccountCommands {
 protected:
  platform::SecretServiceStore secrets;

  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/support/with_keyring.sh";
    AccountCommands::SetUp();
    context.credentials = &secrets;
    secrets.remove(account::kAppIdentifier, "user_token");
  }

  // What a new start of the program does: fresh state, then the start-up loading.
  void restart() {
    run_on(rt, []() -> asio::awaitable<void> {
      {
        auto auth = co_await obtain<AuthService>().lock();
        *auth = AuthService{};
      }
      {
        auto state = co_await obtain<UserState>().lock();
        *state = UserState{};
      }
      auto api = co_await obtain<ApiClient>().lock();
      co_await account::clear_auth_token(*api);
    }());
    app.forget_stores();
    run_on(rt, app::load_token(context));
    run_on(rt, commands::hand_token_to_client());
    run_on(rt, commands::restore_saved_user_state(context));
  }
};

TEST_F(KeyringRestart, TheTokenSurvivesARestartInTheKeyringAndSignOutRemovesIt) {
  EXPECT_TRUE(run_on(rt, account::keyring_available(commands::credential_access(context))));
  ASSERT_TRUE(call("login", sign_in_arguments()).resolved);
  EXPECT_EQ(lookup_with_secret_tool("user_token"), "fake-token-0123456789");
  EXPECT_FALSE(lookup_with_secret_tool("test"));  // the probe left nothing behind
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  const UserState signed_in = user_state();

  restart();
  EXPECT_TRUE(auth_state().use_credential_store);
  EXPECT_EQ(auth_state().token, "fake-token-0123456789");
  EXPECT_EQ(authorization(), "Bearer fake-token-0123456789");
  EXPECT_EQ(user_state(), signed_in);
  EXPECT_EQ(value_of("check_login")["logged_in"], true);
  EXPECT_EQ(fake.requests_to(account_paths::kBalance).back().header("Authorization"),
            "Bearer fake-token-0123456789");

  ASSERT_TRUE(call("logout").resolved);
  EXPECT_FALSE(lookup_with_secret_tool("user_token"));
  restart();
  EXPECT_FALSE(auth_state().token);
  EXPECT_FALSE(authorization());
  EXPECT_EQ(value_of("check_login"), false);
}

TEST_F(KeyringRestart, WithoutASessionBusTheProbeAnswersFalseAtOnceAndTheFileKeepsTheToken) {
  {
    NoSessionBus hidden;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_on(rt, account::keyring_available(commands::credential_access(context))));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // the limit is 4 s
    ASSERT_TRUE(call("login", sign_in_arguments()).resolved);
    EXPECT_EQ(account::xor_with_key(read_file(token_file()), account::kTokenFileKey), "fake-token-0123456789");
    restart();
    EXPECT_FALSE(auth_state().use_credential_store);
    EXPECT_EQ(auth_state().token, "fake-token-0123456789");
    EXPECT_EQ(authorization(), "Bearer fake-token-0123456789");
  }
  EXPECT_FALSE(lookup_with_secret_tool("user_token"));
  // Back on the bus, the keyring is preferred at start; the file is still there.
  restart();
  EXPECT_TRUE(auth_state().use_credential_store);
  EXPECT_EQ(auth_state().token, "fake-token-0123456789");
  ASSERT_TRUE(call("logout").resolved);
  EXPECT_FALSE(std::filesystem::exists(token_file()));
}

TEST_F(KeyringRestart, SecretServiceEntriesTellAMissingEntryApart) {
  EXPECT_FALSE(secrets.read(account::kAppIdentifier, "nobody"));
  EXPECT_FALSE(secrets.remove(account::kAppIdentifier, "nobody"));
  secrets.store(account::kAppIdentifier, "nobody", "日本 secret");
  EXPECT_EQ(secrets.read(account::kAppIdentifier, "nobody"), "日本 secret");
  EXPECT_EQ(lookup_with_secret_tool("nobody"), "日本 secret");
  EXPECT_TRUE(secrets.remove(account::kAppIdentifier, "nobody"));
  NoSessionBus hidden;
  EXPECT_THROW(secrets.read(account::kAppIdentifier, "nobody"), platform::CredentialError);
}

}  // namespace
}  // namespace qk::test
