#pragma once
#include "platform/event_sink.h"

#include <webkit2/webkit2.h>

#include <atomic>

namespace qk::platform::gtk {

// Sends events to the page of one web view. Senders on any thread; the script that hands the
// event to the page's listeners runs on the main thread.
class PageEvents final : public EventSink {
 public:
  // Main thread only. Events sent before a view is attached are refused.
  void attach(WebKitWebView* view);

 protected:
  bool deliver(std::string_view name, const std::string& payload_json) override;

 private:
  std::atomic<bool> attached_{false};
  WebKitWebView* view_ = nullptr;  // touched on the main thread only
};

}  // namespace qk::platform::gtk
