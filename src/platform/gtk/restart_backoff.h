#pragma once
#include <chrono>
#include <optional>

namespace qk::platform::gtk {

// How long to wait before the page is loaded again after its process ended. A page that ends long
// after it was last loaded is loaded again at once; one that ends again soon after a load waits
// first, a second at the first time and twice as long each time after, up to half a minute, so a
// process that keeps ending never has the next one started in a tight loop (WebKit itself gives
// up when a process it starts ends at once).
class RestartBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kSoon{10000};      // an end this soon after a load waits
  static constexpr std::chrono::milliseconds kFirstWait{1000};
  static constexpr std::chrono::milliseconds kLongestWait{30000};

  // The wait before the next load, for a process that ended at `now`.
  std::chrono::milliseconds wait_after_end_at(Clock::time_point now);
  // The page was loaded (again) at `now`.
  void loaded_at(Clock::time_point now) { last_load_ = now; }

 private:
  std::optional<Clock::time_point> last_load_;
  std::chrono::milliseconds last_wait_{0};
};

}  // namespace qk::platform::gtk
