#include "platform/gtk/restart_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace qk::platform::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = RestartBackoff::Clock;

// One page's life: the page ends `lived` after its last load and is loaded again after the wait
// the back-off answers; `wait` is that answer.
struct End {
  std::chrono::milliseconds lived;
  std::chrono::milliseconds wait;
};

struct Case {
  const char* label;
  std::vector<End> ends;
};

TEST(RestartBackoff, WaitsOnlyWhenThePageEndsSoonAfterALoad) {
  const Case cases[] = {
      {"an end long after the load is loaded again at once", {{60s, 0ms}, {10s, 0ms}, {5min, 0ms}}},
      {"ends soon after each load wait twice as long each time",
       {{60s, 0ms}, {2s, 1s}, {50ms, 2s}, {0ms, 4s}, {9s, 8s}, {1s, 16s}, {1s, 30s}, {1s, 30s}}},
      {"a page that lived again starts over", {{1s, 1s}, {1s, 2s}, {11s, 0ms}, {1s, 1s}}},
      {"the first page ending at once waits", {{20ms, 1s}, {20ms, 2s}}},
  };
  for (const auto& c : cases) {
    RestartBackoff backoff;
    auto now = Clock::time_point{} + 1h;
    backoff.loaded_at(now);
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      now += c.ends[i].lived;
      const auto wait = backoff.wait_after_end_at(now);
      EXPECT_EQ(wait, c.ends[i].wait) << c.label << ", end " << i + 1;
      now += wait;
      backoff.loaded_at(now);
    }
  }
}

}  // namespace
}  // namespace qk::platform::gtk
