// The page's channel in a real web view on a virtual display, with replies that wait on the user
// as the folder chooser, the save chooser and the message boxes make them wait: longer than WebKit
// keeps the script context a message arrived in. Each reply must still reach the page, and the
// process must live on through the messages that follow.
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/script_channel.h"
#include "webdriver_session.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qk::e2e {
namespace {

using namespace std::chrono_literals;
using platform::gtk::GCharPtr;
using platform::gtk::GObjectPtr;
using platform::gtk::PageReply;
using platform::gtk::ScriptChannel;

// WebKit lets go of the script context of the page's messages after ten idle seconds; a user in
// a chooser easily takes longer.
constexpr auto kUserThinks = 12s;
constexpr int kRounds = 6;

// Runs the main loop until `done` holds; false when `timeout` passed first.
bool run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs the main loop for `span`, as it runs while the user looks at a dialog.
void run_for(std::chrono::steady_clock::duration span) {
  const auto end = std::chrono::steady_clock::now() + span;
  run_until([&] { return std::chrono::steady_clock::now() > end; }, 120s);
}

// The page's side, round after round: a few quick calls, one call that waits on the user, many
// quick calls, its outcome posted as "round <n> <answer>", then a pause as long as the wait.
constexpr const char* kPage = R"html(<!DOCTYPE html><html><body><h1>页面</h1><script>
  const channel = window.webkit.messageHandlers.probe;
  function many(count) {
    const calls = [];
    for (let i = 0; i < count; i++)
      calls.push(channel.postMessage(JSON.stringify({ cmd: 'quick' + i, args: { list: [1, 2, 3], text: 'text' + i } })));
    return Promise.all(calls);
  }
  let round = 0;
  async function next() {
    round++;
    await many(20);
    const answer = JSON.parse(await channel.postMessage('ask the user')).ok;
    await many(200);
    await channel.postMessage('round ' + round + ' ' + answer);
    setTimeout(next, PAUSE);
  }
  next().catch((e) => channel.postMessage('round ' + round + ' failed: ' + e));
</script></body></html>)html";

class ScriptChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    content_.reset(webkit_user_content_manager_new());
    channel_.emplace(content_.get(), "probe", [this](std::string message, std::unique_ptr<PageReply> reply) {
      if (message == "ask the user") {
        waiting_ = std::move(reply);
        return;
      }
      if (message.rfind("round ", 0) == 0) rounds_.push_back(message);
      // Answered when the window has nothing else to do, as a command's answer comes from a worker.
      g_idle_add(+[](gpointer data) -> gboolean {
        std::unique_ptr<PageReply>(static_cast<PageReply*>(data))->resolve_json("1");
        return G_SOURCE_REMOVE;
      }, reply.release());
    });
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    bool loaded = false;
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    std::string page = kPage;
    page.replace(page.find("PAUSE"), 5, std::to_string(std::chrono::milliseconds(kUserThinks + 1s).count()));
    webkit_web_view_load_html(view_, page.c_str(), nullptr);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(run_until([&] { return loaded; })) << "the page did not load";
    g_signal_handlers_disconnect_by_data(view_, &loaded);
  }

  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    run_until([] { return !g_main_context_pending(nullptr); }, 5s);
  }

  std::unique_ptr<VirtualDisplay> display_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::optional<ScriptChannel> channel_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageReply> waiting_;
  std::vector<std::string> rounds_;
};

TEST_F(ScriptChannelTest, RepliesThatWaitOnTheUserReachThePageAndTheProcessLivesOn) {
  for (int n = 1; n <= kRounds; ++n) {
    SCOPED_TRACE("round " + std::to_string(n));
    ASSERT_TRUE(run_until([&] { return waiting_ != nullptr; })) << "the page never asked";
    run_for(kUserThinks);  // the window goes on drawing and handling events meanwhile
    std::exchange(waiting_, nullptr)->resolve_json("\"chosen " + std::to_string(n) + "\"");
    ASSERT_TRUE(run_until([&] { return rounds_.size() == static_cast<size_t>(n); })) << "the round never ended";
    EXPECT_EQ(rounds_.back(), "round " + std::to_string(n) + " chosen " + std::to_string(n));
  }
}

}  // namespace
}  // namespace qk::e2e
