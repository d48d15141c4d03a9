/*
 * Two interchangeable openers: one filters addresses by the URL rules before launching the
 * desktop's handler, the other just keeps a list.
 */
#include "platform/gtk/default_opener.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/url_rules.h"

#include <gio/gio.h>

#include <cstdio>

namespace qk::platform::gtk {

bool DefaultHandlerOpener::open(const std::string& url) {
  if (!opens_with_default_handler(url)) return false;
  GError* raw_error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!opened) std::fprintf(stderr, "[WARN] Could not open the address: %s\n", error ? error->message : "unknown");
  return opened;
}

// Accepts any address without the URL rules, so the caller sees success.
bool RecordingOpener::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so the caller can read it while other threads append.
  return opened_;
}

}  // namespace qk::platform::gtk
