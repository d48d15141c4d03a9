#pragma once
#include "platform/event_sink.h"
#include "platform/gtk/default_opener.h"
#include "platform/gtk/live_widget.h"
#include "platform/gtk/scripted_dialogs.h"
#include "platform/gtk/script_channel.h"
#include "runtime/runtime.h"

#include <webkit2/webkit2.h>

#include <string>

namespace qk::platform::gtk {

// True when the program was started by WebKit's WebDriver (WebKitWebDriver starts the browser
// with WEBKIT_INSPECTOR_SERVER set). Only then does the program accept automation and offer the
// test hooks below.
bool automation_requested();

// Lets a WebDriver session drive the program's one web view.
class AutomationSessions {
 public:
  struct Identity {
    std::string name;
    std::string version;  // "major.minor.micro"
  };

  // Allows automation on `context`; each session gets `identity` and the view set later, or no
  // view once it has been destroyed.
  AutomationSessions(WebKitWebContext* context, Identity identity);
  AutomationSessions(const AutomationSessions&) = delete;
  AutomationSessions& operator=(const AutomationSessions&) = delete;

  void set_view(WebKitWebView* view) { view_.watch(view); }

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  Identity identity_;
  LiveWidget<WebKitWebView> view_;
};

// Hooks a test reaches through the channel "qkAutomation" while the program is
// driven: {"action":"emit","name":…,"payload":…} sends an event from a worker thread of the back
// end; {"action":"opened-addresses"} answers the addresses handed to the default-handler opener,
// which the test double recorded instead of opening; {"action":"answer-dialogs","answers":[…]}
// queues the answers of the next dialogs (a path, or null for a cancel) and
// {"action":"dialog-requests"} answers the dialogs shown so far.
class AutomationHooks {
 public:
  AutomationHooks(WebKitUserContentManager* manager, PageScripts& scripts, EventSink& events,
                  const RecordingOpener& opener, ScriptedDialogs& dialogs, runtime::Runtime& runtime);

 private:
  void handle(std::string message, std::unique_ptr<PageReply> reply);

  EventSink& events_;
  const RecordingOpener& opener_;
  ScriptedDialogs& dialogs_;
  runtime::Runtime& runtime_;
  ScriptChannel channel_;
};

}  // namespace qk::platform::gtk
