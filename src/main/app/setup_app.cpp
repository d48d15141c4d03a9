#include "main/app/setup_app.h"

#include "main/app/startup_task.h"
#include "platform/gtk/app_menu.h"
#include "platform/gtk/url_rules.h"
#include "runtime/fatal.h"

namespace qk::app {

void setup_app(platform::gtk::Shell& app, CommandContext& context) {
  auto menu = platform::gtk::AppMenu::create_empty();
  if (!menu) runtime::fatal("Failed to create empty menu");
  // A failure to install the menu leaves the window as it is; the setup goes on.
  (void)app.install_application_menu(*menu);
  context.runtime.spawn(run_startup_task(context, {.page_origin = std::string(platform::gtk::kPageOrigin)}));
}

}  // namespace qk::app
