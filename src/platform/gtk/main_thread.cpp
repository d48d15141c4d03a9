#include "platform/gtk/main_thread.h"

#include <glib.h>

namespace qk::platform::gtk {

void post_to_main(std::function<void()> job) {
  // Always queued, never run in place: g_main_context_invoke runs the job on the calling thread
  // whenever that thread can take the default context, which a worker can whenever no loop is
  // iterating (before it starts, after it ends), and WebKit must only be called from the main
  // thread.
  auto* owned = new std::function<void()>(std::move(job));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace qk::platform::gtk
