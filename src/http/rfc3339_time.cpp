/*
 * Splits a clock time into whole seconds and a fraction, turns the seconds into a calendar date
 * and time of day, and prints both into one stack buffer before the fixed offset is added.
 */
#include "http/rfc3339_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace qk::http {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = (since_epoch - seconds).count();
  // duration_cast rounds toward zero, so a time before 1970 leaves a negative remainder: -0.5 s
  // gives 0 s and -500,000,000 ns, which becomes -1 s and 500,000,000 ns, printed as
  // 1969-12-31T23:59:59.500+00:00.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= std::chrono::seconds(1);
  }
  const auto days = floor<std::chrono::days>(sys_seconds(seconds));
  const year_month_day date{days};
  const hh_mm_ss clock{sys_seconds(seconds) - days};

  char text[48];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                             static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                             static_cast<int>(clock.seconds().count()));
  if (nanos != 0) {
    // The coarsest unit is tried first: 120,000,000 ns prints as .120 and 120,500,000 ns as
    // .120500.
    if (nanos % 1'000'000 == 0)
      length += std::snprintf(text + length, sizeof text - length, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      length += std::snprintf(text + length, sizeof text - length, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      length += std::snprintf(text + length, sizeof text - length, ".%09lld", static_cast<long long>(nanos));
  }
  return std::string(text, length) + "+00:00";
}

}  // namespace qk::http
