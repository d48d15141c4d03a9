#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace qk::platform::gtk {

// What the user is told when the page's process ended and the page was loaded again.
inline constexpr const char* kPageRestartedText = "页面意外停止，已重新载入页面。";

// Keeps the window alive when the page's web process ends without being asked to (a crash, the
// memory limit): the stored page is loaded again, which starts a new web process, and a notice
// over the window says so. The back end keeps its state, so the new page finds the sign-in and
// the catalogue as they were. Main thread only.
class PageRestart {
 public:
  PageRestart(WebKitWebView* view, GtkWindow* parent, std::string title);
  PageRestart(const PageRestart&) = delete;
  PageRestart& operator=(const PageRestart&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

  GtkWindow* parent_;
  std::string title_;
  GtkWidget* notice_ = nullptr;  // the notice still open, so that repeated ends show one box
};

}  // namespace qk::platform::gtk
