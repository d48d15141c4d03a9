#pragma once
#include "platform/gtk/live_widget.h"
#include "platform/gtk/message_box_request.h"
#include "platform/gtk/page_reply.h"
#include "platform/gtk/script_channel.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace qk::platform::gtk {

// The page's alert and confirm as native message boxes, modal to the program's window and titled
// with the program's name. The script it injects replaces window.alert and window.confirm with
// functions that post to the channel "qkMessageBox" and answer a promise; the box settles it when
// it closes. With no window (none attached yet, or it has been closed) no box is shown and the
// call answers as if the box were cancelled. Main thread only.
class MessageBoxes {
 public:
  MessageBoxes(WebKitUserContentManager* manager, PageScripts& scripts, std::string title);
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  // The window the boxes belong to.
  void attach(GtkWindow* parent) { parent_.watch(parent); }

 private:
  void show(const MessageBoxRequest& request, std::unique_ptr<PageReply> reply);

  std::string title_;
  LiveWidget<GtkWindow> parent_;
  ScriptChannel channel_;
};

// A warning box over `parent` titled `title` with the 确定 button, that nothing waits for; it is
// destroyed when it closes. Answers the box. Main thread only.
GtkWidget* show_notice(GtkWindow* parent, const std::string& title, const std::string& text);

}  // namespace qk::platform::gtk
