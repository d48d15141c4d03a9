// In a process of its own: the start-up signal is not set until the test sets it.
#include "main/startup_signal.h"
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace qk::test {
namespace {

using namespace std::chrono_literals;

TEST_F(CommandHarness, SignInCommandsWaitForTheStartupRestore) {
  ASSERT_FALSE(startup_restored().is_set());
  std::vector<std::future<Answer>> answers;
  for (const char* name : {"get_user", "check_login", "get_balance"}) {
    auto [c, future] = make_call(name, nlohmann::json::object());
    ASSERT_TRUE(dispatch_command(context, c)) << name;
    answers.push_back(std::move(future));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);

  startup_restored().set();
  for (auto& answer : answers) ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answers[0].get().value["email"], "User");
  EXPECT_EQ(answers[1].get().value, false);
  EXPECT_EQ(answers[2].get().error, "No token found");
}

}  // namespace
}  // namespace qk::test
