#pragma once
#include <functional>

namespace qk::platform::gtk {

// Runs `job` on the main thread's event loop, later, whichever thread calls this. Jobs posted
// after the loop has ended never run.
void post_to_main(std::function<void()> job);

}  // namespace qk::platform::gtk
