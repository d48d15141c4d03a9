#include "main/commands/account_fixture.h"

#include "services/account/deductions.h"

#include <functional>

namespace qk::test {
namespace {

using namespace account_paths;
namespace account = services::account;

nlohmann::json balance_with(const nlohmann::json& changes) {
  nlohmann::json data = {{"balance", 10},
                         {"getuncountedfee", 2},
                         {"isoverdue", 0},
                         {"single_client_maximum_concurrent_quantity", 3},
                         {"serverlessurl", "https://keywords.example"}};
  if (changes.is_object()) data.update(changes);
  return data;
}

class AccountQueries : public AccountCommands {
 protected:
  void sign_in() { ASSERT_TRUE(call("login", sign_in_arguments()).resolved); }
  // Waits (60 s at most) until the client's deduction queue is free again, its tasks ended.
  void wait_until_deductions_end(const ApiClient& client) {
    run_on(rt, [&]() -> asio::awaitable<void> {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!client.deduction_queue->idle() && std::chrono::steady_clock::now() < deadline)
        co_await runtime::sleep_for(std::chrono::milliseconds(20));
    }());
  }
};

TEST_F(AccountQueries, BalanceRepliesAsTheCommandsSeeThem) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    nlohmann::json answer;      // null: fails
    std::string failure_start;  // when it fails
  };
  const Case cases[] = {
      {"overdue true", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", true}}))),
       {{"balance", 10}, {"getuncountedfee", 2}, {"isoverdue", true}, {"single_client_maximum_concurrent_quantity", 3}},
       ""},
      {"overdue 1", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", 1}}))),
       {{"balance", 10}, {"getuncountedfee", 2}, {"isoverdue", true}, {"single_client_maximum_concurrent_quantity", 3}},
       ""},
      {"overdue 2", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", 2}}))),
       {{"balance", 10}, {"getuncountedfee", 2}, {"isoverdue", true}, {"single_client_maximum_concurrent_quantity", 3}},
       ""},
      {"overdue 0", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", 0}}))),
       {{"balance", 10}, {"getuncountedfee", 2}, {"isoverdue", false}, {"single_client_maximum_concurrent_quantity", 3}},
       ""},
      {"overdue \"1\"", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", "1"}}))), nullptr,
       "Failed to parse response: expected boolean or integer at line 1"},
      {"overdue 1.0", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", 1.0}}))), nullptr,
       "Failed to parse response: expected integer 0 or 1 at line 1"},
      {"HTTP 500 with a valid body", ScriptedReply::json(envelope(200, "", balance_with({})), 500),
       {{"balance", 10}, {"getuncountedfee", 2}, {"isoverdue", false}, {"single_client_maximum_concurrent_quantity", 3}},
       ""},
      {"envelope status 401", ScriptedReply::json(envelope(401, "token expired")), nullptr, "token expired"},
      {"status 401 with a data that is no record", ScriptedReply::json(envelope(401, "x", "text")), nullptr,
       "Failed to parse response: invalid type: string \"text\", expected struct BalanceData"},
      {"no data", ScriptedReply::json(envelope(200, "ok")), nullptr, "No data in response"},
      {"data null", ScriptedReply::raw(200, R"({"status":200,"message":"","data":null})"), nullptr,
       "No data in response"},
      {"not JSON", ScriptedReply::raw(502, "<html>bad gateway</html>"), nullptr,
       "Failed to parse response: expected value at line 1 column 1. Body: <html>bad gateway</html>"},
      {"status twice", ScriptedReply::raw(200, R"({"status":200,"status":200,"message":""})"), nullptr,
       "Failed to parse response: duplicate field `status` at line 1"},
      {"balance twice",
       ScriptedReply::raw(200, R"({"status":200,"message":"","data":{"balance":1,"balance":2,"getuncountedfee":0,)"
                               R"("isoverdue":0,"single_client_maximum_concurrent_quantity":1}})"),
       nullptr, "Failed to parse response: duplicate field `balance` at line 1"},
      {"array forms", ScriptedReply::raw(200, R"([200,"ok",[5,6,1,7,null,null]])"),
       {{"balance", 5}, {"getuncountedfee", 6}, {"isoverdue", true}, {"single_client_maximum_concurrent_quantity", 7}},
       ""},
      {"short envelope array", ScriptedReply::raw(200, R"([200,"ok"])"), nullptr,
       "Failed to parse response: invalid length 2, expected struct ApiResponse with 3 elements"},
      {"no isoverdue", ScriptedReply::json(envelope(200, "", balance_with({{"isoverdue", nullptr}}))), nullptr,
       "Failed to parse response: expected boolean or integer"},
      {"status a text", ScriptedReply::raw(200, R"({"status":"200","message":""})"), nullptr,
       "Failed to parse response: invalid type: string \"200\", expected i32"},
      {"no message", ScriptedReply::raw(200, R"({"status":200})"), nullptr,
       "Failed to parse response: missing field `message`"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script("POST", kBalance, c.reply);
    const UserState before = user_state();
    const auto answer = call("get_balance");
    if (c.answer.is_null()) {
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.error.rfind(c.failure_start, 0), 0u) << answer.error;
      EXPECT_EQ(user_state(), before);
    } else {
      EXPECT_EQ(answer.value, c.answer) << answer.error;
      EXPECT_EQ(user_state().is_overdue, c.answer["isoverdue"].get<bool>());
      EXPECT_EQ(value_of("check_overdue"), c.answer["isoverdue"]);
    }
  }
}

TEST_F(AccountQueries, BalanceNeedsATokenFirstAndThenAUser) {
  set_user_state({.user_id = "42"});
  EXPECT_EQ(call("get_balance").error, "No token found");
  set_token("t");
  set_user_state({});
  EXPECT_EQ(call("get_balance").error, "No user ID found");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountQueries, BalanceUpdatesTheStateInMemoryOnlyAndKeepsAnAddressWhenTheReplyHasNone) {
  sign_in();
  const std::string saved = read_file(store_file());
  fake.script("POST", kBalance,
              ScriptedReply::json(envelope(200, "", balance_with({{"balance", 77},
                                                                  {"serverlessurl", " "},
                                                                  {"serverlessurl_for_version", nullptr}}))));
  EXPECT_EQ(value_of("get_balance")["balance"], 77);
  EXPECT_EQ(user_state().balance, 77);
  EXPECT_EQ(user_state().serverlessurl, fake.base_url());
  fake.script("POST", kBalance,
              ScriptedReply::json(envelope(200, "", balance_with({{"serverlessurl_for_version", " `https://v.example` "}}))));
  EXPECT_TRUE(call("check_login").resolved);
  EXPECT_EQ(user_state().serverlessurl, "https://v.example");
  EXPECT_EQ(read_file(store_file()), saved);
}

TEST_F(AccountQueries, LoginCheck) {
  EXPECT_EQ(value_of("check_login"), false);
  set_token("t");
  EXPECT_EQ(value_of("check_login"), false);  // a token without a user id is not signed in
  set_user_state({.user_id = "42"});
  set_token(std::nullopt);
  EXPECT_EQ(call("check_login").error, "No token found");

  set_token("stored-token");
  fake.script("POST", kBalance, ScriptedReply::json(envelope(200, "ok")));
  EXPECT_EQ(value_of("check_login"),
            nlohmann::json({{"balance_error", "No data in response"}, {"logged_in", true}}));
  EXPECT_EQ(user_state(), UserState{.user_id = "42"});
  // The client was given the token before asking.
  EXPECT_EQ(fake.requests_to(kBalance).back().header("Authorization"), "Bearer stored-token");

  fake.reset_scripts();
  EXPECT_EQ(value_of("check_login"),
            nlohmann::json({{"balance", 1200}, {"getuncountedfee", 7}, {"isoverdue", false}, {"logged_in", true}}));
  EXPECT_EQ(user_state().balance, 1200);
  EXPECT_FALSE(user_state().single_client_maximum_concurrent_quantity);
  EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(AccountQueries, UserPreferencesOrTheirDefaults) {
  const nlohmann::json defaults = {{"email", "User"},         {"enorcn", 1},          {"gettyornormal", 1},
                                   {"keywordsorprompt", 1},    {"selectpagesize", 10}, {"workingDirectory", ""}};
  set_user_state({.email = "a@b.c", .selectpagesize = 50});
  EXPECT_EQ(value_of("get_user"), defaults);  // no token: the state is not looked at
  set_token("t");
  nlohmann::json expected = defaults;
  expected["email"] = "a@b.c";
  expected["selectpagesize"] = 50;
  EXPECT_EQ(value_of("get_user"), expected);
  set_user_state({.selectpagesize = 50});
  expected["email"] = "User";
  EXPECT_EQ(value_of("get_user"), expected);
  EXPECT_EQ(value_of("check_overdue"), false);
}

TEST_F(AccountQueries, ClientVersionComparesNumbers) {
  struct Case {
    std::optional<ScriptedReply> reply;
    const char* latest;
    bool newer;
  };
  auto latest = [](const char* version) {
    return ScriptedReply::json(envelope(200, "ok", {{"latestclientversion", version}}));
  };
  const Case cases[] = {
      {latest("1.0.10"), "1.0.10", true},
      {latest("1.0.9"), "1.0.9", false},
      {latest("1.1"), "1.1", true},
      {latest("1.0"), "1.0", false},
      {latest("2.x"), "2.x", true},
      {latest("abc"), "abc", false},
      {latest(""), "", false},
      {latest("1.0.9.1"), "1.0.9.1", false},
      {latest("+1.0.10"), "+1.0.10", true},
      {ScriptedReply::json(envelope(500, "down", {{"latestclientversion", "9.9"}})), "1.0.9", false},
      {ScriptedReply::json(envelope(200, "ok", {{"latestclientversion", 2}})), "1.0.9", false},
      {ScriptedReply::raw(200, "not json"), "1.0.9", false},
      {ScriptedReply{.status = 200, .body = "{}", .close_connection = true}, "1.0.9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latest);
    fake.script("POST", kLatestVersion, *c.reply);
    EXPECT_EQ(value_of("client_version"),
              nlohmann::json({{"appVersion", "1.0.9"}, {"isNewVersion", c.newer}, {"latestclientversion", c.latest}}));
  }
  for (const auto& sent : fake.requests_to(kLatestVersion)) {
    EXPECT_EQ(sent.body, "");
    EXPECT_FALSE(sent.header("Authorization"));
  }
}

TEST_F(AccountQueries, DeductionsGoOneAtATimeWithTheSignedInUsersAuthorization) {
  sign_in();
  fake.script("POST", kDeductGetty, ScriptedReply::json(envelope(200, "ok")).after(std::chrono::milliseconds(150)));
  for (int i = 0; i < 4; ++i)
    account::spawn_deduction(rt, client_copy(), account::Deduction::getty, "42", "photo \"" + std::to_string(i) + "\".jpg");
  ASSERT_TRUE(fake.wait_for_requests(kDeductGetty, 4, std::chrono::seconds(30)));
  const auto sent = fake.requests_to(kDeductGetty);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].body, R"({"filename":"photo \")" + std::to_string(i) + R"(\".jpg","userid":"42"})");
    EXPECT_EQ(sent[i].header("Authorization"), "Bearer fake-token-0123456789");
    EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
  }
  EXPECT_EQ(fake.max_in_flight(), 1u);

  // While a deduction waits for a slow service, the other account requests are not held up.
  fake.script("POST", kDeductNormal, ScriptedReply::json(envelope(200, "ok")).after(std::chrono::seconds(8)));
  account::spawn_deduction(rt, client_copy(), account::Deduction::normal, "42", "slow.jpg");
  ASSERT_TRUE(fake.wait_for_requests(kDeductNormal, 1));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(call("get_balance").resolved);
  EXPECT_TRUE(call("client_version").resolved);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));

  // After sign-out a deduction carries no authorization at all.
  EXPECT_TRUE(call("logout").resolved);
  fake.reset_scripts();
  account::spawn_deduction(rt, client_copy(), account::Deduction::prompt, "42", "after.jpg");
  // It waits in the queue behind the slow one.
  ASSERT_TRUE(fake.wait_for_requests(kDeductPrompt, 1, std::chrono::seconds(40)));
  EXPECT_FALSE(fake.requests_to(kDeductPrompt)[0].header("Authorization"));
}

// A deduction carries the token of the moment it was made and keeps its place in line, whatever
// the account does before its turn comes.
TEST_F(AccountQueries, DeductionsKeepTheirOrderAndTokenAcrossASignOutOrAnotherSignIn) {
  const std::string other_token = "other-user-token-9876543210";
  struct Case {
    const char* name;
    std::function<void()> change_account;
  };
  const Case cases[] = {
      {"sign-out", [&] { EXPECT_TRUE(call("logout").resolved); }},
      {"another user signs in",
       [&] {
         fake.script("POST", kLogin,
                     ScriptedReply::json({{"token", other_token},
                                          {"user", {{"userid", 77}, {"email", "other@example.com"}}}}));
         EXPECT_TRUE(call("login", sign_in_arguments("other@example.com")).resolved);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reset_scripts();
    fake.clear_requests();
    sign_in();
    // The first deduction holds the line until the account has changed.
    fake.script("POST", kDeductGetty, ScriptedReply::json(envelope(200, "ok")).after(std::chrono::seconds(2)));
    const std::size_t before = fake.requests_to(kDeductGetty).size();
    account::spawn_deduction(rt, client_copy(), account::Deduction::getty, "42", "first.jpg");
    account::spawn_deduction(rt, client_copy(), account::Deduction::getty, "42", "second.jpg");
    c.change_account();
    ASSERT_TRUE(fake.wait_for_requests(kDeductGetty, before + 2, std::chrono::seconds(60)));
    const auto sent = fake.requests_to(kDeductGetty);
    EXPECT_EQ(sent[before].body, R"({"filename":"first.jpg","userid":"42"})");
    EXPECT_EQ(sent[before + 1].body, R"({"filename":"second.jpg","userid":"42"})");
    EXPECT_EQ(sent[before].header("Authorization"), "Bearer fake-token-0123456789");
    EXPECT_EQ(sent[before + 1].header("Authorization"), "Bearer fake-token-0123456789");
    const ApiClient client = client_copy();
    wait_until_deductions_end(client);
    EXPECT_TRUE(client.deduction_queue->idle());
  }
}

// A deduction's reply body is never read, so a huge one still counts as booked. (Before the
// client skipped such bodies, the 1 GiB reply was read until the time-out failed it.)
TEST_F(AccountQueries, ADeductionWithAHugeReplyIsBooked) {
  ScriptedReply huge = ScriptedReply::raw(200, "", "application/json");
  huge.streamed_bytes = std::size_t{1} << 30;
  huge.chunked = true;
  fake.script("POST", kDeductNormal, huge);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const ApiClient client = client_copy();
  account::spawn_deduction(rt, client, account::Deduction::normal, "42", "a.jpg");
  ASSERT_TRUE(fake.wait_for_requests(kDeductNormal, 1));
  wait_until_deductions_end(client);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[DEBUG] Background: deductions inserted successfully"), std::string::npos) << out << err;
  EXPECT_NE(err.find("Response status: 200 OK"), std::string::npos) << err;
}

TEST_F(AccountQueries, EveryFailedDeductionIsReportedOnStandardError) {
  struct Case {
    account::Deduction deduction;
    const char* path;
    ScriptedReply reply;
    const char* reported;
  };
  const Case cases[] = {
      {account::Deduction::normal, kDeductNormal, ScriptedReply::json(envelope(500, "x"), 500),
       "the service answered 500 Internal Server Error"},
      {account::Deduction::getty, kDeductGetty, ScriptedReply::json(envelope(200, "x"), 403),
       "the service answered 403 Forbidden"},
      {account::Deduction::prompt, kDeductPrompt, ScriptedReply{.status = 200, .close_connection = true},
       "error sending request for url"},
      {account::Deduction::normal_enhanced, kDeductNormalEnhanced, ScriptedReply::json(envelope(500, "x"), 502),
       "502 Bad Gateway"},
      {account::Deduction::getty_enhanced, kDeductGettyEnhanced, ScriptedReply::json(envelope(500, "x"), 500),
       "500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fake.script("POST", c.path, c.reply);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const ApiClient client = client_copy();
    account::spawn_deduction(rt, client, c.deduction, "42", "a.jpg");
    ASSERT_TRUE(fake.wait_for_requests(c.path, 1));
    // The queue is free again once the task has ended.
    wait_until_deductions_end(client);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find(std::string("[ERROR] ") + account::deduction_name(c.deduction) + " failed: "), std::string::npos)
        << err;
    EXPECT_NE(err.find(c.reported), std::string::npos) << err;
    if (c.deduction == account::Deduction::normal) {
      EXPECT_NE(out.find("[DEBUG] Background: deductions failed: "), std::string::npos) << out;
    }
  }
}

}  // namespace
}  // namespace qk::test
