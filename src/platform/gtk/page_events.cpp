#include "platform/gtk/page_events.h"

#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_messages.h"

namespace qk::platform::gtk {

void PageEvents::attach(WebKitWebView* view) {
  view_ = view;
  attached_.store(view != nullptr);
}

bool PageEvents::deliver(std::string_view name, const std::string& payload_json) {
  if (!attached_.load()) return false;
  post_to_main([this, script = event_script(name, payload_json)] {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  return true;
}

}  // namespace qk::platform::gtk
