/*
 * Checks how a command name with JSON arguments becomes one settled answer. Two paths are driven:
 * dispatch_command, which picks the body by name, and run_command, which is handed a locally built
 * spec so that a small test body can stand in for a real one. Either way make_call supplies a call
 * and a future, and the test blocks on the future until the call's responder resolves or rejects.
 */
#include "main/command_table.h"
#include "main/command_failure.h"
#include "main/dispatcher.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <set>

namespace qk {
namespace {

using nlohmann::json;

class DispatcherTest : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 2}};
  test::RecordingEventSink events;
  test::ScriptedDialogs dialogs;
  // Built from the three members above, so it must stay declared after them: members are
  // initialised in declaration order and destroyed in reverse.
  CommandContext context{rt, events, dialogs};

  // Dispatches like the bridge does: a refused name is answered with the not-found text.
  test::Answer call(const std::string& name, json args = json::object()) {
    auto [call, future] = test::make_call(name, std::move(args));
    // A refused call still holds its responder, so rejecting it here settles the future; otherwise
    // get() below would have no answer to return.
    if (!dispatch_command(context, call)) call.responder->reject(command_not_found_text(call.name));
    return future.get();
  }
};

TEST(CommandTable, HoldsThirtySevenDistinctNames) {
  std::set<std::string_view> names;
  for (const auto& spec : command_table()) {
    EXPECT_GE(spec.name.size(), 5u);
    EXPECT_LE(spec.name.size(), 30u);
    names.insert(spec.name);
  }
  // The set drops repeats, so 37 rows with one name used twice would give 36 here.
  EXPECT_EQ(names.size(), 37u);
}

struct NameCase {
  const char* name;
  bool handled;
};

class NameMatching : public DispatcherTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameMatching, MatchesWholeNameExactly) {
  const auto& c = GetParam();
  const auto answer = call(c.name);
  if (c.handled) {
    EXPECT_TRUE(answer.resolved) << answer.error;
  } else {
    EXPECT_FALSE(answer.resolved);
    // The name is quoted back unaltered, case and spaces included; the empty name leaves two
    // spaces in a row after "Command".
    EXPECT_EQ(answer.error, std::string("Command ") + c.name + " not found");
  }
}

// The near misses guard against lenient matching: case folding, trimming at either end, or
// accepting a name that is cut short.
INSTANTIATE_TEST_SUITE_P(Cases, NameMatching,
                         ::testing::Values(NameCase{"get_app_version", true},
                                           NameCase{"Get_app_version", false},
                                           NameCase{"GET_APP_VERSION", false},
                                           NameCase{"get_app_version ", false},
                                           NameCase{" get_app_version", false},
                                           NameCase{"get_app_versio", false},
                                           NameCase{"Login", false},
                                           NameCase{"read_file", false},
                                           NameCase{"read_file_as_base64", false},
                                           NameCase{"", false}));

TEST_F(DispatcherTest, AppVersionAnswersTheVersionText) {
  const auto answer = call("get_app_version", {{"unused", 1}});
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, json("1.0.9"));
}

TEST_F(DispatcherTest, NameWithoutBodyIsNotHandledAndKeepsTheCall) {
  const CommandSpec* without_body = nullptr;
  for (const CommandSpec& spec : command_table())
    if (spec.body == nullptr) without_body = &spec;
  if (without_body == nullptr) GTEST_SKIP() << "every command has its body in this build";
  const std::string name(without_body->name);
  auto [c, future] = test::make_call(name, json::object());
  EXPECT_FALSE(dispatch_command(context, c));
  ASSERT_NE(c.responder, nullptr);  // the call is given back untouched
  c.responder->reject(command_not_found_text(c.name));
  EXPECT_EQ(future.get().error, "Command " + name + " not found");
}

TEST_F(DispatcherTest, ConcurrentCallsEachGetTheirOwnAnswer) {
  std::vector<std::future<test::Answer>> answers;
  for (int i = 0; i < 50; ++i) {
    auto [c, future] = test::make_call("get_app_version", json::object());
    // All 50 calls are started before the first answer is read, so they can overlap on the two
    // workers.
    ASSERT_TRUE(dispatch_command(context, c));
    answers.push_back(std::move(future));
  }
  for (auto& f : answers) EXPECT_EQ(f.get().value, json("1.0.9"));
}

}  // namespace
}  // namespace qk

namespace qk {
namespace {

asio::awaitable<nlohmann::json> throwing_body(CommandContext&, const CommandArgs&) {
  throw std::runtime_error("disk full");
  // Never reached, but the co_return makes this function a coroutine, so the exception comes out
  // when the task is awaited and not from the plain call.
  co_return nullptr;
}

asio::awaitable<nlohmann::json> failing_body(CommandContext&, const CommandArgs&) {
  throw CommandFailure("Server URL not configured");
  co_return nullptr;
}

asio::awaitable<nlohmann::json> echo_body(CommandContext&, const CommandArgs& args) {
  co_return nlohmann::json{{"page", args.integer("page")}};
}

constexpr ArgSpec kPageArg[] = {{"page", ArgKind::integer}};

struct BodyCase {
  const char* label;
  CommandBody body;
  nlohmann::json args;
  bool resolved;
  std::string error;
};

class BodyOutcome : public DispatcherTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyOutcome, AnswersTheCallAndLeavesTheProcessRunning) {
  const auto& c = GetParam();
  // The argument list and body come from this spec and not from the command table; the name
  // reappears in the text for bad arguments.
  const CommandSpec spec{"load_from_sqlite", kPageArg, c.body};
  auto [call, future] = test::make_call("load_from_sqlite", c.args);
  rt.spawn(run_command(context, spec, std::move(call)));
  const auto answer = future.get();
  EXPECT_EQ(answer.resolved, c.resolved);
  EXPECT_EQ(answer.error, c.error);
  // The runtime still serves calls afterwards.
  EXPECT_TRUE(this->call("get_app_version").resolved);
}

// bad_args_skip_body is paired with the throwing body for a reason: had the body run, the error
// would read "disk full". The string "1" is refused and not converted to a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyOutcome,
    ::testing::Values(
        BodyCase{"exception", &throwing_body, {{"page", 1}}, false, "disk full"},
        BodyCase{"failure", &failing_body, {{"page", 1}}, false, "Server URL not configured"},
        BodyCase{"bad_args_skip_body", &throwing_body, {{"page", "1"}}, false,
                 "invalid args `page` for command `load_from_sqlite`: invalid type: string \"1\", expected a 32-bit integer"},
        BodyCase{"success", &echo_body, {{"page", 7}}, true, ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qk
