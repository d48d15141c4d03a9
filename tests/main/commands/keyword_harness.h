#pragma once
#include "main/startup_signal.h"
#include "main/state_holders.h"
#include "support/command_harness.h"
#include "support/fake_service/account_routes.h"
#include "support/fake_service/keyword_routes.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace qk::test {

// The one fake web service of the test program: the account service (deductions) and the
// user's keyword service. The web-service client is built once per process, so the fake
// lives as long as the process and tests reset its scripts and record.
inline FakeWebService& shared_fake_service() {
  static FakeWebService* const service = [] {
    auto* fake = new FakeWebService();
    add_account_routes(*fake);
    add_keyword_routes(*fake);
    ::setenv("QK_EXTRA_CA_FILE", fake->ca_file().c_str(), 1);
    ::setenv("QK_ACCOUNT_SERVICE_URL", fake->base_url().c_str(), 1);
    return fake;
  }();
  return *service;
}

// Lets a route of the fake service hold its answers until the test releases them, and always once
// it is destroyed.
struct HeldAnswers {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ~HeldAnswers() { release.set_value(); }
};

inline constexpr const char* kUserId = "u42";
inline constexpr const char* kToken = "tok-abc.123";
inline constexpr const char* kClientToken = "client-token-9";

// Keyword commands against the fake: a signed-in user whose keyword service is the fake
// (given with "http://", which the program must turn into "https://"), a token, and a fresh
// folder of images.
class KeywordHarness : public CommandHarness {
 public:
  using CommandHarness::call;
  using CommandHarness::value_of;
  FakeWebService& fake = shared_fake_service();
  TempFolder folder;

  void SetUp() override {
    CommandHarness::SetUp();
    startup_restored().set();
    fake.reset_scripts();
    add_keyword_routes(fake);
    settle_deductions();
    fake.clear_requests();
    set_user([&](UserState& user) {
      user = UserState{};
      user.user_id = kUserId;
      user.is_overdue = false;
      user.serverlessurl = "http://127.0.0.1:" + std::to_string(fake.port());
    });
    set_token(kToken);
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto client = co_await obtain<ApiClient>().lock();
      co_await services::account::set_auth_token(*client, kClientToken);
    }());
  }

  template <typename Change>
  void set_user(Change change) {
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto user = co_await obtain<UserState>().lock();
      change(*user);
    }());
  }

  void set_token(std::optional<std::string> token) {
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto auth = co_await obtain<AuthService>().lock();
      auth->token = token;
    }());
  }

  // Deductions run in the background: wait until those already started have arrived.
  // Waits until every deduction made so far has gone out and been answered (at most a minute):
  // a deduction takes its place in line before the command that makes it answers.
  void settle_deductions() {
    const auto queue = run_on(rt, []() -> asio::awaitable<std::shared_ptr<services::account::DeductionQueue>> {
      auto client = co_await obtain<ApiClient>().lock();
      co_return client->deduction_queue;
    }());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!queue->idle() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Waits until `count` deductions have arrived, with a generous deadline: they are booked in
  // the background, after the command has answered.
  void wait_for_deductions(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (deductions().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::vector<RecordedRequest> deductions() const {
    std::vector<RecordedRequest> found;
    for (const auto& r : fake.requests())
      if (r.path.starts_with("/api/client_insert")) found.push_back(r);
    return found;
  }

  std::vector<RecordedRequest> keyword_requests() const {
    std::vector<RecordedRequest> found;
    for (const auto& r : fake.requests())
      if (!r.path.starts_with("/api/")) found.push_back(r);
    return found;
  }

  // A catalogue row for an image path.
  void seed_row(const std::string& path) {
    services::NewFileRecord r;
    r.file = path.substr(path.rfind('/') + 1);
    r.filepath = path;
    r.isdone = 0;
    r.iskeywords = 1;
    r.isgetty = 0;
    seed({r});
  }
};

}  // namespace qk::test
