#include "main/commands/account_fixture.h"

#include "services/account/saved_state.h"
#include "services/account/token_file.h"

#include <sys/stat.h>

namespace qk::test {
namespace {

using namespace account_paths;
namespace account = services::account;

TEST_F(AccountCommands, SignInKeepsTheTokenFillsAndSavesTheStateAndAnswersTheBalance) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto answer = value_of("login", sign_in_arguments());
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

  EXPECT_EQ(answer, nlohmann::json::parse(R"({"balance":1200,"getuncountedfee":7,"isoverdue":false,
      "single_client_maximum_concurrent_quantity":5,"success":true})"));
  const auto login = fake.requests_to(kLogin);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].body, R"({"email":"photographer@example.com","password":"s3cret-pass"})");
  EXPECT_EQ(login[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(login[0].header("Authorization"));

  // The token is in the credential store (not the file), the state and the client.
  EXPECT_EQ(keyring.entry(account::kAppIdentifier, "user_token"), "fake-token-0123456789");
  EXPECT_FALSE(keyring.entry(account::kAppIdentifier, "test"));
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  EXPECT_EQ(auth_state().token, "fake-token-0123456789");
  EXPECT_EQ(authorization(), "Bearer fake-token-0123456789");
  const auto balance = fake.requests_to(kBalance);
  ASSERT_EQ(balance.size(), 1u);
  EXPECT_EQ(balance[0].header("Authorization"), "Bearer fake-token-0123456789");
  EXPECT_EQ(balance[0].body, R"({"version":"1.0.9"})");

  // The saved state holds the record's exact text under "user_state", as a string.
  const std::string expected_text =
      R"({"user_id":"42","email":"photographer@example.com","balance":1200,"is_overdue":false,)"
      R"("getuncountedfee":7,"serverlessurl":")" + fake.base_url() +
      R"(","single_client_maximum_concurrent_quantity":5,"selectpagesize":20,"enorcn":1,"gettyornormal":0,)"
      R"("keywordsorprompt":1,"workingDirectory":"/home/photographer/Pictures"})";
  const auto saved = nlohmann::json::parse(read_file(store_file()));
  ASSERT_TRUE(saved["user_state"].is_string()) << saved.dump();
  EXPECT_EQ(saved["user_state"].get<std::string>(), expected_text);
  EXPECT_EQ(saved.size(), 1u);

  // What start-up restores from that file is the state in memory.
  const UserState in_memory = user_state();
  set_user_state({});
  FolderAppHandle restarted{data.path()};
  context.app = &restarted;
  EXPECT_TRUE(run_on(rt, commands::restore_saved_user_state(context)));
  EXPECT_EQ(user_state(), in_memory);

  EXPECT_EQ(out.find("fake-token-0123456789"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret-pass"), std::string::npos) << out;
  EXPECT_NE(out.find("[DEBUG] Token saved to system keyring"), std::string::npos) << out;
}

TEST_F(AccountCommands, SignInReadsTheCredentialsInEveryAcceptedShapeAndRefusesTheOthers) {
  struct Case {
    const char* name;
    nlohmann::json credentials;
    std::string failure;  // empty: signs in with a@b.c / pw
  };
  const Case cases[] = {
      {"plain pair", {{"email", "a@b.c"}, {"password", "pw"}}, ""},
      {"wrapped in credentials", {{"credentials", {{"email", "a@b.c"}, {"password", "pw"}}}}, ""},
      {"nested in email", {{"email", {{"email", "a@b.c"}, {"password", "pw"}}}, {"password", "x"}}, ""},
      {"only a password", {{"password", "pw"}}, "Invalid login parameters: Object {}"},
      {"credentials a number", {{"credentials", 5}}, "Invalid login parameters: Number(5)"},
      {"an array", nlohmann::json::array({1}), "Invalid login parameters: Array [Number(1)]"},
      {"empty object", nlohmann::json::object(), "Invalid login parameters: Object {}"},
      {"email a number", {{"email", 5}, {"password", "pw"}}, "Invalid email"},
      {"password a number", {{"email", "a@b.c"}, {"password", 5}}, "Invalid password"},
      // Texts over 1 KiB are never sent (before, they were sent).
      {"e-mail over 1 KiB", {{"email", std::string(1025, 'e')}, {"password", "pw"}}, "Invalid email"},
      {"password over 1 KiB", {{"email", "a@b.c"}, {"password", std::string(1025, 'p')}}, "Invalid password"},
      {"both over 1 KiB", {{"email", std::string(1025, 'e')}, {"password", std::string(1025, 'p')}}, "Invalid email"},
      {"a number e-mail before a long password", {{"email", 5}, {"password", std::string(1025, 'p')}},
       "Invalid email"},
      {"a long e-mail without a password",
       {{"email", std::string(1025, 'e')}},
       "Invalid login parameters: Object {\"email\": String(\"" + std::string(1025, 'e') + "\")}"},
      {"nested password never shown",
       {{"credentials", {{"user", {{"password", "hidden"}, {"n", nullptr}}}}}},
       R"(Invalid login parameters: Object {"user": Object {"n": Null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_requests();
    const auto answer = call("login", {{"credentials", c.credentials}});
    if (c.failure.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.error;
      const auto sent = fake.requests_to(kLogin);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].body, R"({"email":"a@b.c","password":"pw"})");
    } else {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.error, c.failure);
      EXPECT_TRUE(fake.requests().empty());
    }
  }
}

TEST_F(AccountCommands, SignInRepliesThatAreNoSignInRecordFailAndChangeNothing) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string failure_start;  // empty: succeeds
  };
  const Case cases[] = {
      {"HTTP 500 with a valid body", ScriptedReply::raw(500, R"({"token":"t5","user":{"userid":1,"email":"e"}})"), ""},
      {"array form", ScriptedReply::raw(200, R"(["t6",[7,"e",null,null,null,null,null]])"), ""},
      {"not JSON", ScriptedReply::raw(502, "<html>Bad gateway</html>"), "expected value at line 1 column 1"},
      {"no token", ScriptedReply::json({{"user", {{"userid", 1}, {"email", "e"}}}}), "missing field `token` at line 1"},
      {"token twice", ScriptedReply::raw(200, R"({"token":"a","token":"b","user":{"userid":1,"email":"e"}})"),
       "duplicate field `token` at line 1"},
      {"user without email", ScriptedReply::raw(200, R"({"token":"a","user":{"userid":1}})"),
       "missing field `email` at line 1"},
      {"short array", ScriptedReply::raw(200, R"(["t"])"),
       "invalid length 1, expected struct LoginResponse with 2 elements"},
      {"page size out of range",
       ScriptedReply::raw(200, R"({"token":"a","user":{"userid":1,"email":"e","selectpagesize":3000000000}})"),
       "invalid value: integer `3000000000`, expected i32"},
      {"refusal worded by the service", ScriptedReply::json(envelope(401, "wrong password"), 401),
       "missing field `token`"},
      {"trailing characters", ScriptedReply::raw(200, R"({"token":"a","user":{"userid":1,"email":"e"}} x)"),
       "trailing characters at line 1 column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reset_scripts();
    fake.script("POST", kLogin, c.reply);
    set_token(std::nullopt);
    const auto answer = call("login", sign_in_arguments());
    if (c.failure_start.empty()) {
      EXPECT_TRUE(answer.resolved) << answer.error;
      EXPECT_TRUE(auth_state().token);
      continue;
    }
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error.rfind(c.failure_start, 0), 0u) << answer.error;
    EXPECT_FALSE(auth_state().token);
  }
}

TEST_F(AccountCommands, SignInTransportFailuresFailWithTheClientsText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* contains;
  };
  const Case cases[] = {
      {"time-out",
       [&] {
         fake.script("POST", kLogin, ScriptedReply::json({}).after(std::chrono::milliseconds(1500)));
         point_client_at(fake.base_url(), std::chrono::milliseconds(300), fake.ca_file());
       },
       "Timeout was reached"},
      {"refused connection", [&] { point_client_at("https://127.0.0.1:1", std::chrono::seconds(5), fake.ca_file()); },
       "Couldn't connect to server"},
      {"untrusted certificate", [&] { point_client_at(fake.base_url(), std::chrono::seconds(5), std::nullopt); },
       "certificate"},
      {"not https", [&] { point_client_at("http://127.0.0.1:1", std::chrono::seconds(5), fake.ca_file()); },
       "only https addresses are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reset_scripts();
    c.arrange();
    const auto answer = call("login", sign_in_arguments());
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.error.find(c.contains), std::string::npos) << answer.error;
    EXPECT_FALSE(auth_state().token);
    EXPECT_FALSE(std::filesystem::exists(store_file()));
  }
}

TEST_F(AccountCommands, SignInWithoutBalanceAnswersSuccessAloneAndStillSavesTheState) {
  set_user_state({.serverlessurl = "https://kept.example"});
  fake.script("POST", kBalance, ScriptedReply::json(envelope(500, "balance service down")));
  EXPECT_EQ(value_of("login", sign_in_arguments()), nlohmann::json({{"success", true}}));
  const auto state = user_state();
  EXPECT_EQ(state.user_id, "42");
  EXPECT_FALSE(state.balance);
  EXPECT_EQ(state.serverlessurl, "https://kept.example");
  const auto saved = nlohmann::json::parse(read_file(store_file()));
  EXPECT_NE(saved["user_state"].get<std::string>().find(R"("balance":null)"), std::string::npos);
}

TEST_F(AccountCommands, SignInTakesTheIdAsText) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {42, "42"}, {"u-7", "u-7"}, {-3, "-3"}, {nullptr, ""}, {1.5, ""}, {true, ""}, {nlohmann::json::array(), ""}};
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(id.dump());
    fake.script("POST", kLogin, ScriptedReply::json({{"token", "t"}, {"user", {{"userid", id}, {"email", "e"}}}}));
    EXPECT_TRUE(call("login", sign_in_arguments()).resolved);
    EXPECT_EQ(user_state().user_id, text);
  }
}

TEST_F(AccountCommands, TheTokenGoesToTheFileWhenTheCredentialStoreCannotTakeIt) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool warning;
  };
  const Case cases[] = {
      {"store unusable", [&] { keyring.unusable = true; }, false},
      {"probe passes, write refused", [&] { keyring.refused_users = {"user_token"}; }, true},
      {"store stalled (locked keyring waiting for its prompt)", [&] { keyring.stall = std::chrono::seconds(6); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyring.reset();
    c.arrange();
    std::filesystem::remove(token_file());
    testing::internal::CaptureStdout();
    const auto answer = call("login", sign_in_arguments());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_EQ(read_file(token_file()), account::xor_with_key("fake-token-0123456789", account::kTokenFileKey));
    EXPECT_EQ(out.find("[WARN] Failed to save to keyring: ") != std::string::npos, c.warning) << out;
    EXPECT_NE(out.find("[DEBUG] Token saved to file (encrypted): " + token_file()), std::string::npos) << out;
    EXPECT_EQ(out.find("fake-token-0123456789"), std::string::npos) << out;
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(token_file().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data.str().c_str(), &folder), 0);
  }
  // The stalled call still runs on the blocking pool; let it end before the store goes away.
  EXPECT_TRUE(keyring.wait_until_idle());
  keyring.reset();
}

TEST_F(AccountCommands, SignOutRemovesTheTokenEverywhereAndEmptiesStateStoreAndClient) {
  ASSERT_TRUE(call("login", sign_in_arguments()).resolved);
  account::write_token_file(token_file(), "older-token", account::kTokenFileKey);  // an older copy
  testing::internal::CaptureStdout();
  EXPECT_EQ(value_of("logout"), nlohmann::json({{"success", true}}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[DEBUG] Token deleted from keyring"), std::string::npos) << out;
  EXPECT_FALSE(keyring.entry(account::kAppIdentifier, "user_token"));
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  EXPECT_FALSE(auth_state().token);
  EXPECT_EQ(user_state(), UserState{});
  EXPECT_EQ(nlohmann::json::parse(read_file(store_file())), nlohmann::json::object());
  EXPECT_FALSE(authorization());

  // Signed out twice: nothing to delete, no line, still success.
  testing::internal::CaptureStdout();
  EXPECT_EQ(value_of("logout"), nlohmann::json({{"success", true}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("keyring"), std::string::npos);
}

TEST_F(AccountCommands, SignInAcceptsTextsOfExactlyOneKibibyte) {
  const std::string email(1024, 'e');
  const std::string password(1024, 'p');
  ASSERT_TRUE(call("login", {{"credentials", {{"email", email}, {"password", password}}}}).resolved);
  const auto sent = fake.requests_to(kLogin);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), nlohmann::json({{"email", email}, {"password", password}}));
}

// A sign-in reply longer than the client reads: the status line is printed, no send error
// line, the client's error is the failure and nothing is stored.
TEST_F(AccountCommands, ASignInReplyOverTheLimitFailsAfterItsStatusLineAndStoresNothing) {
  ScriptedReply huge = ScriptedReply::raw(200, R"({"token":"t9","user":{"userid":1,"email":"e"},"pad":")");
  huge.streamed_bytes = std::size_t{64} << 20;
  huge.chunked = true;
  fake.script("POST", kLogin, huge);
  testing::internal::CaptureStdout();
  const auto answer = call("login", sign_in_arguments());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(answer.resolved);
  EXPECT_NE(answer.error.find("16 MiB"), std::string::npos) << answer.error;
  EXPECT_NE(out.find("[DEBUG] Response status: 200 OK"), std::string::npos) << out;
  EXPECT_EQ(out.find("[DEBUG] Send error"), std::string::npos) << out;
  EXPECT_EQ(out.find("[DEBUG] Response text"), std::string::npos) << out;
  EXPECT_FALSE(auth_state().token);
  EXPECT_FALSE(keyring.entry(account::kAppIdentifier, "user_token"));
  EXPECT_FALSE(std::filesystem::exists(token_file()));
}

// When a token goes to the file, an older credential-store entry is deleted first, so the next
// start cannot prefer it. (Before, the entry of the first account stayed.)
TEST_F(AccountCommands, ATokenSavedToTheFileDeletesAnOlderStoreEntry) {
  ASSERT_TRUE(call("login", sign_in_arguments()).resolved);
  ASSERT_EQ(keyring.entry(account::kAppIdentifier, "user_token"), "fake-token-0123456789");
  keyring.refused_users = {"user_token"};
  fake.script("POST", kLogin, ScriptedReply::json({{"token", "second-account-token"},
                                                   {"user", {{"userid", 2}, {"email", "b@example.com"}}}}));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(call("login", sign_in_arguments("b@example.com")).resolved);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(keyring.entry(account::kAppIdentifier, "user_token"));
  EXPECT_EQ(read_file(token_file()), account::xor_with_key("second-account-token", account::kTokenFileKey));
  EXPECT_EQ(out.find("[DEBUG] Token deleted from keyring"), std::string::npos) << out;  // no new line
  EXPECT_EQ(auth_state().token, "second-account-token");
}

// Sign-out deletes the store entry whatever the flag says. (Before, an entry stayed when the
// flag was false.)
TEST_F(AccountCommands, SignOutDeletesTheStoreEntryEvenWhenTheStoreIsNotInUse) {
  keyring.put(account::kAppIdentifier, "user_token", "entry-of-an-earlier-run");
  account::write_token_file(token_file(), "file-token", account::kTokenFileKey);
  run_on(rt, []() -> asio::awaitable<void> {
    auto auth = co_await obtain<AuthService>().lock();
    auth->use_credential_store = false;
    auth->token = "file-token";
  }());
  EXPECT_EQ(value_of("logout"), nlohmann::json({{"success", true}}));
  EXPECT_FALSE(keyring.entry(account::kAppIdentifier, "user_token"));
  EXPECT_FALSE(std::filesystem::exists(token_file()));
}

TEST_F(AccountCommands, SignOutFailsWithTheSystemsTextWhenTheTokenFileCannotBeDeleted) {
  ASSERT_TRUE(call("login", sign_in_arguments()).resolved);
  // Something that unlink refuses even to root: a folder where the token file should be.
  std::filesystem::create_directories(token_file() + "/held");
  const auto answer = call("logout");
  EXPECT_FALSE(answer.resolved);
  EXPECT_NE(answer.error.find("(os error 21)"), std::string::npos) << answer.error;
  EXPECT_EQ(auth_state().token, "fake-token-0123456789");
  EXPECT_EQ(user_state().user_id, "42");
  EXPECT_TRUE(std::filesystem::exists(store_file()));
  EXPECT_NE(read_file(store_file()).find("user_state"), std::string::npos);
  // The credential store was already asked.
  EXPECT_FALSE(keyring.entry(account::kAppIdentifier, "user_token"));
}

TEST_F(AccountCommands, TokenCheckArgumentsRepliesAndRefreshedTokens) {
  struct Case {
    const char* name;
    nlohmann::json credentials;
    std::optional<ScriptedReply> reply;
    nlohmann::json answer;      // null: fails
    std::string failure_start;  // when it fails
    bool sent;
  };
  const Case cases[] = {
      {"valid token", {{"token", "fake-token-0123456789"}}, std::nullopt, {{"isValid", true}}, "", true},
      {"wrapped token", {{"credentials", {{"token", "fake-token-0123456789"}}}}, std::nullopt, {{"isValid", true}}, "",
       true},
      {"status 401", {{"token", "x"}}, ScriptedReply::json(envelope(401, "expired")), {{"isValid", false}}, "", true},
      {"HTTP 500, status 200", {{"token", "x"}}, ScriptedReply::raw(500, R"({"status":200,"message":""})"),
       {{"isValid", true}}, "", true},
      {"not JSON", {{"token", "x"}}, ScriptedReply::raw(200, "oops"), nullptr, "error decoding response body", true},
      {"token a number", {{"token", 5}}, std::nullopt, nullptr, "Invalid token", false},
      {"inner token missing", {{"credentials", {{"x", 1}}}}, std::nullopt, nullptr, "Invalid token", false},
      {"empty object", nlohmann::json::object(), std::nullopt, nullptr, "Invalid authenticate parameters", false},
      {"bare text", "abc", std::nullopt, nullptr, "Invalid authenticate parameters", false},
      {"token with a line break", {{"token", "abc\ndef"}}, std::nullopt, nullptr, "failed to build the request",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reset_scripts();
    fake.clear_requests();
    if (c.reply) fake.script("GET", kAuthenticate, *c.reply);
    const auto answer = call("authenticate", {{"credentials", c.credentials}});
    if (c.answer.is_null()) {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.error.rfind(c.failure_start, 0), 0u) << answer.error;
      EXPECT_EQ(answer.error.find("abc"), std::string::npos) << answer.error;
    } else {
      EXPECT_EQ(answer.value, c.answer) << answer.error;
    }
    EXPECT_EQ(fake.requests_to(kAuthenticate).size(), c.sent ? 1u : 0u);
  }
  // The token is sent as it came, blanks included; a valid token without a refresh is kept nowhere.
  fake.clear_requests();
  EXPECT_TRUE(call("authenticate", {{"credentials", {{"token", " t"}}}}).resolved);
  EXPECT_EQ(fake.requests_to(kAuthenticate)[0].header("Authorization"), "Bearer  t");
  EXPECT_FALSE(auth_state().token);
  EXPECT_FALSE(authorization());

  fake.script("GET", kAuthenticate, ScriptedReply::json(envelope(200, "ok", {{"token", "refreshed-1"}})));
  EXPECT_EQ(value_of("authenticate", {{"credentials", {{"token", "old"}}}}), nlohmann::json({{"isValid", true}}));
  EXPECT_EQ(auth_state().token, "refreshed-1");
  EXPECT_EQ(keyring.entry(account::kAppIdentifier, "user_token"), "refreshed-1");
  EXPECT_EQ(authorization(), "Bearer refreshed-1");
}

}  // namespace
}  // namespace qk::test

namespace qk::test {
namespace {

TEST_F(AccountCommands, ANewSignInWhoseTokenCannotBeSentLeavesNoEarlierTokenInTheClient) {
  ASSERT_TRUE(call("login", sign_in_arguments()).resolved);
  EXPECT_EQ(authorization(), "Bearer fake-token-0123456789");
  fake.script("POST", account_paths::kLogin,
              ScriptedReply::json({{"token", "second\nuser"}, {"user", {{"userid", 43}, {"email", "b@x.org"}}}}));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(call("login", sign_in_arguments("b@x.org")).resolved);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(authorization());
  EXPECT_NE(out.find("Token length: 11"), std::string::npos) << out;
  EXPECT_EQ(out.find("second"), std::string::npos) << out;
  EXPECT_FALSE(fake.requests_to(account_paths::kBalance).back().header("Authorization"));
}

}  // namespace
}  // namespace qk::test
