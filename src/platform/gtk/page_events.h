#pragma once
#include "platform/event_sink.h"
#include "platform/gtk/page_scripts.h"

namespace qk::platform::gtk {

// Sends events to the page: senders on any thread; the script that hands an event to the page's
// listeners runs on the main thread. Events sent before the page's view is attached are refused.
class PageEvents final : public EventSink {
 public:
  explicit PageEvents(PageScripts& scripts) : scripts_(scripts) {}

 protected:
  bool deliver(std::string_view name, const std::string& payload_json) override;

 private:
  PageScripts& scripts_;
};

}  // namespace qk::platform::gtk
