/*
 * Reloads the stored page whenever the view's web process ends unasked. The termination signal
 * reaches on_terminated, which asks the backoff for a wait and either loads at once or arms a GLib
 * timer whose callback loads later. Each load is reported back to the backoff, so the next end is
 * measured from it. A nonzero waiting_ means that one load is already pending.
 */
#include "platform/gtk/page_restart.h"

#include "platform/gtk/message_boxes.h"
#include "platform/gtk/url_rules.h"

#include <cstdio>
#include <utility>

namespace qk::platform::gtk {

PageRestart::PageRestart(WebKitWebView* view, GtkWindow* parent, std::string title)
    : view_(view), parent_(parent), title_(std::move(title)) {
  // The first load is not started here, yet it counts from now, so an early first end waits too.
  backoff_.loaded_at(RestartBackoff::Clock::now());
  on_terminated_ = g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageRestart::on_terminated), this);
}

PageRestart::~PageRestart() {
  // The timer carries a bare pointer to this object and must not fire after it is gone.
  if (waiting_ != 0) g_source_remove(waiting_);
  if (view_) g_signal_handler_disconnect(view_.get(), on_terminated_);
}

void PageRestart::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose, nothing to restore
  auto* restart = static_cast<PageRestart*>(self);
  // An end reported while a load is pending neither adds a timer nor lengthens the wait.
  if (restart->waiting_ == 0) {
    const auto wait = restart->backoff_.wait_after_end_at(RestartBackoff::Clock::now());
    std::fprintf(stderr, "The page's process ended (%s); loading the page again in %lld ms\n",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash",
                 static_cast<long long>(wait.count()));
    if (wait.count() == 0) restart->load_again();
    else restart->waiting_ = g_timeout_add(static_cast<guint>(wait.count()), &PageRestart::on_wait_over, restart);
  }
  if (restart->notice_ || !restart->parent_) return;
  restart->notice_.watch(show_notice(restart->parent_.get(), restart->title_, kPageRestartedText));
}

gboolean PageRestart::on_wait_over(gpointer self) {
  auto* restart = static_cast<PageRestart*>(self);
  restart->waiting_ = 0;
  if (restart->view_) restart->load_again();  // a view destroyed while the timer ran loads nothing
  return G_SOURCE_REMOVE;
}

void PageRestart::load_again() {
  backoff_.loaded_at(RestartBackoff::Clock::now());
  webkit_web_view_load_uri(view_.get(), std::string(kPageAddress).c_str());
}

}  // namespace qk::platform::gtk
