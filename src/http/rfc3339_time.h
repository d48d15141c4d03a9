#pragma once
#include <chrono>
#include <string>

namespace qk::http {

// The time in UTC as RFC 3339 text: seconds, then a fraction only when it is not zero (3, 6 or 9
// digits, the fewest that hold it exactly), then "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

inline std::string rfc3339_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace qk::http
