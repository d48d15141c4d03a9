/*
 * Wraps an event in a script and returns whether PageScripts accepted it to run.
 */
#include "platform/gtk/page_events.h"

#include "platform/gtk/page_messages.h"

namespace qk::platform::gtk {

bool PageEvents::deliver(std::string_view name, const std::string& payload_json) {
  return scripts_.run(event_script(name, payload_json));
}

}  // namespace qk::platform::gtk
