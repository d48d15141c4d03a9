#include "platform/gtk/main_thread.h"

#include <glib.h>

namespace qk::platform::gtk {

void post_to_main(std::function<void()> job) {
  auto* owned = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qk::platform::gtk
