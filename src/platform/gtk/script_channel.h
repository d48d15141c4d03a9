#pragma once
#include "platform/gtk/page_reply.h"
#include "platform/gtk/page_scripts.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace qk::platform::gtk {

// A named channel the page posts text messages to, through window.__QK_CHANNELS__.post(name, text)
// (which the first channel of a content manager injects into its pages), and whose promise each
// handler settles through its PageReply. WebKit is never handed an answer: a message is read
// inside its signal handler and nothing of it is kept, and the answer reaches the page as a
// script run in it (`PageScripts`), so a script context of WebKit's never meets a value the
// program made, whenever the answer comes.
class ScriptChannel {
 public:
  using Handler = std::function<void(std::string message, std::unique_ptr<PageReply> reply)>;

  ScriptChannel(WebKitUserContentManager* manager, PageScripts& scripts, std::string name, Handler handler);
  ScriptChannel(const ScriptChannel&) = delete;
  ScriptChannel& operator=(const ScriptChannel&) = delete;

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* posted, gpointer self);
  PageScripts& scripts_;
  std::string name_;
  Handler handler_;
};

}  // namespace qk::platform::gtk
