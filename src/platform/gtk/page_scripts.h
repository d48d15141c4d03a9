#pragma once
#include "platform/gtk/live_widget.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

namespace qk::platform::gtk {

// Runs scripts in the page of one web view for senders on any thread. Each script runs on the
// main thread, in the order it was asked for, and nobody waits for its result: the program makes
// and keeps no script value of its own, so WebKit's script contexts stay WebKit's alone.
class PageScripts {
 public:
  // Main thread only. Scripts asked for before a view is attached are refused.
  void attach(WebKitWebView* view);

  // False when no view is attached yet. A page that is loading or has gone runs the script in
  // whatever document the view shows when it arrives, or not at all. Once the view has been
  // destroyed (its window closed) scripts are still taken, and dropped when their turn comes,
  // those asked for before the view went included.
  bool run(std::string script);

 private:
  std::atomic<bool> attached_{false};
  LiveWidget<WebKitWebView> view_;  // touched on the main thread only
};

}  // namespace qk::platform::gtk
