#pragma once
#include <gtk/gtk.h>

namespace qk::platform::gtk {

// A widget the program uses but does not own (the window, the web view, a box): reads null from
// the moment the widget is destroyed, so whatever comes later (a script, a dialog, a load) finds
// it gone instead of reaching freed memory. Stops watching when it is given another widget or is
// destroyed itself. Main thread only; neither copied nor moved, as GTK holds its address.
template <typename Widget>
class LiveWidget {
 public:
  LiveWidget() = default;
  explicit LiveWidget(Widget* widget) { watch(widget); }
  ~LiveWidget() { forget(); }
  LiveWidget(const LiveWidget&) = delete;
  LiveWidget& operator=(const LiveWidget&) = delete;

  // Watches `widget` (null: nothing) in place of the one watched so far.
  void watch(Widget* widget) {
    forget();
    if (widget == nullptr) return;
    widget_ = widget;
    on_destroy_ = g_signal_connect(widget_, "destroy", G_CALLBACK(&LiveWidget::on_destroy), this);
  }

  // The widget, or null when there is none or it has been destroyed.
  Widget* get() const { return widget_; }
  explicit operator bool() const { return widget_ != nullptr; }

 private:
  static void on_destroy(GtkWidget*, gpointer self) { static_cast<LiveWidget*>(self)->forget(); }

  void forget() {
    if (widget_ != nullptr) g_signal_handler_disconnect(widget_, on_destroy_);
    widget_ = nullptr;
    on_destroy_ = 0;
  }

  Widget* widget_ = nullptr;
  gulong on_destroy_ = 0;  // the "destroy" handler while a widget is watched
};

}  // namespace qk::platform::gtk
