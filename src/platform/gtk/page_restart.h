#pragma once
#include "platform/gtk/live_widget.h"
#include "platform/gtk/restart_backoff.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace qk::platform::gtk {

// What the user is told when the page's process ended and the page was loaded again.
inline constexpr const char* kPageRestartedText = "页面意外停止，已重新载入页面。";

// Keeps the window alive when the page's web process ends without being asked to (a crash, the
// memory limit): the stored page is loaded again, which starts a new web process, and a notice
// over the window says so. A page that ends again soon after is loaded again only after a wait
// (`RestartBackoff`). The back end keeps its state, so the new page finds the sign-in, the
// catalogue and the open folder as they were; answers meant for the page that ended are dropped
// by the new one. Once the view or the window has been destroyed nothing is loaded or shown.
// Main thread only.
class PageRestart {
 public:
  PageRestart(WebKitWebView* view, GtkWindow* parent, std::string title);
  ~PageRestart();
  PageRestart(const PageRestart&) = delete;
  PageRestart& operator=(const PageRestart&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_wait_over(gpointer self);
  void load_again();

  LiveWidget<WebKitWebView> view_;
  LiveWidget<GtkWindow> parent_;
  std::string title_;
  RestartBackoff backoff_;
  gulong on_terminated_ = 0;      // the view's "web-process-terminated" handler
  guint waiting_ = 0;             // the timer of a load still to come, or 0
  LiveWidget<GtkWidget> notice_;  // the notice still open, so that repeated ends show one box
};

}  // namespace qk::platform::gtk
