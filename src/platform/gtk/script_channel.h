#pragma once
#include "platform/gtk/page_reply.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace qk::platform::gtk {

// A named channel the page posts text messages to (window.webkit.messageHandlers.<name>) and
// whose promise each handler settles through its PageReply.
class ScriptChannel {
 public:
  using Handler = std::function<void(std::string message, std::unique_ptr<PageReply> reply)>;

  ScriptChannel(WebKitUserContentManager* manager, std::string name, Handler handler);
  ScriptChannel(const ScriptChannel&) = delete;
  ScriptChannel& operator=(const ScriptChannel&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  std::string name_;
  Handler handler_;
};

}  // namespace qk::platform::gtk
