/*
 * Creates an empty GMenu and hands it to an AppMenu that owns it.
 */
#include "platform/gtk/app_menu.h"

namespace qk::platform::gtk {

std::unique_ptr<AppMenu> AppMenu::create_empty() {
  GMenu* menu = g_menu_new();
  if (menu == nullptr) return nullptr;
  return std::unique_ptr<AppMenu>(new AppMenu(menu));
}

}  // namespace qk::platform::gtk
