#include "platform/gtk/page_scripts.h"

#include "platform/gtk/main_thread.h"

#include <utility>

namespace qk::platform::gtk {

void PageScripts::attach(WebKitWebView* view) {
  view_.watch(view);
  attached_.store(view != nullptr);
}

bool PageScripts::run(std::string script) {
  if (!attached_.load()) return false;
  post_to_main([this, script = std::move(script)] {
    WebKitWebView* view = view_.get();  // read when the script's turn comes, not when it was asked for
    if (view == nullptr) return;
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  return true;
}

}  // namespace qk::platform::gtk
