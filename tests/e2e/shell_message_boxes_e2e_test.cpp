// The page's alert and confirm in a real web view on a virtual display, as the program shows them
// when no test drives it: each opens a native message box, modal to the window and titled with
// the program's name, and the page's promise is settled with the user's answer.
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/message_boxes.h"
#include "platform/gtk/page_scripts.h"
#include "webdriver_session.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace qk::e2e {
namespace {

using namespace std::chrono_literals;
using platform::gtk::GCharPtr;
using platform::gtk::GObjectPtr;

constexpr const char* kTitle = "Quarvelin Keywords Tool";

// Runs the main loop until `done` holds; false when `timeout` passed first.
bool run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The loop is turned without blocking, so `done` and the deadline are still checked when no
    // event comes. It sleeps only when nothing was dispatched, and a queue of events is worked off
    // without pauses.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The visible message box, or null.
GtkMessageDialog* open_box() {
  GtkMessageDialog* found = nullptr;
  // GTK hands over the list but not the windows in it, hence g_list_free alone. With several
  // visible boxes the last one in the list is returned.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_MESSAGE_DIALOG(item->data);
  }
  g_list_free(windows);
  return found;
}

// A missing button gives an empty string, the same value a case uses to say that its box has no
// cancel button.
std::string button_label(GtkMessageDialog* box, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
  return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

// Page messages and script answers are delivered by the GTK main loop, which turns here only
// inside run_until. A test therefore has to wait through run_until or evaluate; a plain sleep
// would hold up the very thing it waits for.
class MessageBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTK takes its default display from DISPLAY while it initialises, so the variable is set
    // before gtk_init_check.
    display_ = std::make_unique<VirtualDisplay>();
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    content_.reset(webkit_user_content_manager_new());
    boxes_.emplace(content_.get(), scripts_, kTitle);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    // A web view accepts its content manager only at construction, hence g_object_new with the
    // property and no setter afterwards.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    scripts_.attach(view_);
    boxes_->attach(GTK_WINDOW(window_));
    bool loaded = false;
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view_, "<!DOCTYPE html><html><body><h1>页面</h1></body></html>", nullptr);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(run_until([&] { return loaded; })) << "the page did not load";
    // The handler writes to a local variable of SetUp, so it is removed before that variable goes;
    // a later load would write through a dead pointer.
    g_signal_handlers_disconnect_by_data(view_, &loaded);
  }

  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    // Lets the events left by the destruction run while the members still exist. A loop that never
    // falls idle is given up after 5 s.
    run_until([] { return !g_main_context_pending(nullptr); }, 5s);
  }

  // Runs `script` in the page and answers its value as text.
  std::string evaluate(const std::string& script) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* outcome, gpointer data) {
          auto* result = static_cast<Result*>(data);
          GError* error = nullptr;
          GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, &error));
          // A script that fails gives no value. Its message comes back as text starting with
          // "error: ", so the caller's comparison fails and prints the reason.
          if (value) {
            GCharPtr text(jsc_value_to_string(value.get()));
            result->text = text ? text.get() : "";
          } else {
            result->text = std::string("error: ") + (error != nullptr ? error->message : "");
            if (error != nullptr) g_error_free(error);
          }
          result->done = true;
        },
        &result);
    if (!run_until([&] { return result.done; })) return "no answer";
    return result.text;
  }

  // Destruction runs from the bottom up: the boxes go before the scripts and the content manager
  // they were built on, and the display goes last. `boxes_` is optional because its manager is
  // created in SetUp.
  std::unique_ptr<VirtualDisplay> display_;
  GObjectPtr<WebKitUserContentManager> content_;
  platform::gtk::PageScripts scripts_;
  std::optional<platform::gtk::MessageBoxes> boxes_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(MessageBoxesTest, AlertAndConfirmAreNativeBoxesWhoseAnswerArrivesLater) {
  struct Case {
    std::string call;
    std::string text;
    GtkMessageType type;
    std::string cancel_label;  // empty: the box has no cancel button
    int response;              // how the user closes the box; -1: the window's close button
    std::string answer;        // what the page's promise is settled with
  };
  // The last two cases expect the same answer: the close button counts as a cancel.
  // GTK_RESPONSE_OK is -5 and GTK_RESPONSE_CANCEL is -6, so -1 cannot be mistaken for either.
  const Case cases[] = {
      {"alert('保存成功')", "保存成功", GTK_MESSAGE_INFO, "", GTK_RESPONSE_OK, "undefined"},
      {"confirm('继续吗?')", "继续吗?", GTK_MESSAGE_QUESTION, "取消", GTK_RESPONSE_OK, "true"},
      {"confirm('继续吗?')", "继续吗?", GTK_MESSAGE_QUESTION, "取消", GTK_RESPONSE_CANCEL, "false"},
      {"confirm('继续吗?')", "继续吗?", GTK_MESSAGE_QUESTION, "取消", -1, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call + " closed with " + std::to_string(c.response));
    // The call returns at once with a promise: the page goes on while the box is up.
    EXPECT_EQ(evaluate("window.__answers = []; var returned = " + c.call + ";"
                       "returned.then(function (answer) { window.__answers.push(String(answer)); });"
                       "String(returned instanceof Promise)"),
              "true");
    ASSERT_TRUE(run_until([] { return open_box() != nullptr; })) << "no message box";
    GtkMessageDialog* box = open_box();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), kTitle);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(window_));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
    gchar* text = nullptr;
    // Starts at a type that no case expects, so a property left unread cannot pass for a match.
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(box, "text", &text, "message-type", &type, nullptr);
    const GCharPtr shown(text);
    EXPECT_EQ(std::string(shown ? shown.get() : ""), c.text);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(button_label(box, GTK_RESPONSE_OK), "确定");
    EXPECT_EQ(button_label(box, GTK_RESPONSE_CANCEL), c.cancel_label);
    EXPECT_EQ(evaluate("window.__answers.join(',')"), "") << "answered before the box was closed";

    if (c.response == -1) {
      // Follows the path of the title bar's button, where GTK makes its own response out of the
      // close request, so that path is tested as well.
      gtk_window_close(GTK_WINDOW(box));
    } else {
      gtk_dialog_response(GTK_DIALOG(box), c.response);
    }
    ASSERT_TRUE(run_until([] { return open_box() == nullptr; })) << "the box stays open";
    std::string answers;
    // The page stores String(answer) because joining a bare undefined gives "", which would look
    // like no answer yet. After a time-out `answers` is still empty, and the comparison below
    // reports it.
    run_until([&] { return !(answers = evaluate("window.__answers.join(',')")).empty(); });
    EXPECT_EQ(answers, c.answer);
  }
}

TEST_F(MessageBoxesTest, TextIsShownAsItIs) {
  // Markup and format directives are text, never markup or a format.
  EXPECT_EQ(evaluate("alert('<b>%s %n</b>'); 'asked'"), "asked");
  ASSERT_TRUE(run_until([] { return open_box() != nullptr; }));
  GtkMessageDialog* box = open_box();
  gchar* text = nullptr;
  // Starts at TRUE, so the check for plain text passes only once the property has been read as
  // false.
  gboolean markup = TRUE;
  g_object_get(box, "text", &text, "use-markup", &markup, nullptr);
  const GCharPtr shown(text);
  EXPECT_STREQ(shown.get(), "<b>%s %n</b>");
  EXPECT_FALSE(markup);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  EXPECT_TRUE(run_until([] { return open_box() == nullptr; }));
}

}  // namespace
}  // namespace qk::e2e
