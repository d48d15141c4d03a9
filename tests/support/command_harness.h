/*
 * Runs commands through the real dispatcher with scripted dialogs and recorded events. A call
 * becomes a command and a future, and the test thread blocks on that future until the responder is
 * answered.
 */
#pragma once
#include "main/commands/catalogue_db.h"
#include "main/dispatcher.h"
#include "support/fake_platform.h"
#include "support/run_on.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qk::test {

// Calls commands the way the page does, against the process-wide catalogue, emptied first.
class CommandHarness : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 4}};
  RecordingEventSink events;
  ScriptedDialogs dialogs;
  CommandContext context{rt, events, dialogs};

  // A fatal failure here makes googletest skip the test body, so no test runs on leftover rows.
  void SetUp() override { ASSERT_TRUE(call("drop_table").resolved); }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto [c, future] = make_call(name, std::move(args));
    // An unknown name is rejected here, so the future is still answered instead of running into
    // the timeout.
    if (!dispatch_command(context, c)) c.responder->reject(command_not_found_text(c.name));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      throw std::runtime_error("command " + name + " did not answer");
    return future.get();
  }

  nlohmann::json value_of(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = call(name, std::move(args));
    // A rejected call marks the test failed but still returns, with a null value.
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.error;
    return answer.value;
  }

  void seed(const std::vector<services::NewFileRecord>& rows) {
    run_on(rt, [&]() -> asio::awaitable<void> {
      auto db = co_await obtain<CatalogueDb>().lock();
      for (const auto& r : rows) services::insert_file_record(*db->connection, r);
    }());
  }
};

}  // namespace qk::test
