#include "platform/gtk/page_restart.h"

#include "platform/gtk/message_boxes.h"
#include "platform/gtk/url_rules.h"

#include <cstdio>
#include <utility>

namespace qk::platform::gtk {

PageRestart::PageRestart(WebKitWebView* view, GtkWindow* parent, std::string title)
    : parent_(parent), title_(std::move(title)) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageRestart::on_terminated), this);
}

void PageRestart::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose, nothing to restore
  auto* restart = static_cast<PageRestart*>(self);
  std::fprintf(stderr, "The page's process ended (%s); loading the page again\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  webkit_web_view_load_uri(view, std::string(kPageAddress).c_str());
  if (restart->notice_ != nullptr) return;
  restart->notice_ = show_notice(restart->parent_, restart->title_, kPageRestartedText);
  g_object_add_weak_pointer(G_OBJECT(restart->notice_), reinterpret_cast<gpointer*>(&restart->notice_));
}

}  // namespace qk::platform::gtk
