/*
 * Doubles the wait while ends keep coming within 10 seconds of a load: 1000, 2000, 4000, 8000,
 * 16000, then 30000 ms; a later end resets it to 0.
 */
#include "platform/gtk/restart_backoff.h"

#include <algorithm>

namespace qk::platform::gtk {

std::chrono::milliseconds RestartBackoff::wait_after_end_at(Clock::time_point now) {
  if (!last_load_ || now - *last_load_ >= kSoon) {
    last_wait_ = std::chrono::milliseconds{0};
    return last_wait_;
  }
  last_wait_ = last_wait_.count() == 0 ? kFirstWait : std::min(last_wait_ * 2, kLongestWait);
  return last_wait_;
}

}  // namespace qk::platform::gtk
