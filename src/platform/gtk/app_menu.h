#pragma once
#include "platform/gtk/gobject_ptr.h"

#include <gio/gio.h>

#include <memory>

namespace qk::platform::gtk {

// A menu model for the application-wide menu.
class AppMenu {
 public:
  // A menu with no entries; null when it cannot be made.
  static std::unique_ptr<AppMenu> create_empty();

  GMenuModel* model() const { return G_MENU_MODEL(menu_.get()); }

 private:
  explicit AppMenu(GMenu* menu) : menu_(menu) {}
  GObjectPtr<GMenu> menu_;
};

}  // namespace qk::platform::gtk
