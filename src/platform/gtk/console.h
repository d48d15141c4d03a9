#pragma once

namespace qk::platform::gtk {

// Sends standard output and standard error to /dev/null, so that whatever the program writes
// afterwards is discarded without failing.
void release_console();

}  // namespace qk::platform::gtk
