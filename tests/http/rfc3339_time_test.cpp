/*
 * Checks that rfc3339_utc writes a time with the offset +00:00 and a fraction of three, six or
 * nine digits, which is left out when it is zero. Fixed times are compared with exact text, while
 * the current time can only be matched against a pattern.
 */
#include "http/rfc3339_time.h"

#include <gtest/gtest.h>

#include <regex>

namespace qk::http {
namespace {

using namespace std::chrono;

struct TimeCase {
  sys_time<nanoseconds> time;
  const char* expected;
};

class Rfc3339 : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Rfc3339, FractionOnlyWhenNotZeroWithTheFewestExactDigits) {
  EXPECT_EQ(rfc3339_utc(time_point_cast<system_clock::duration>(GetParam().time)), GetParam().expected);
}

constexpr auto kBase = sys_days{2026y / December / 17} + 8h + 5min + 9s;

// Digits come in groups of three: 123450us gives .123450, not .12345. The 1969 case lies 500 ms
// before the epoch, so its count is negative; it must round down to second 59 and keep a positive
// .500.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339,
    ::testing::Values(TimeCase{kBase, "2026-12-17T08:05:09+00:00"},
                      TimeCase{kBase + 120ms, "2026-12-17T08:05:09.120+00:00"},
                      TimeCase{kBase + 1us, "2026-12-17T08:05:09.000001+00:00"},
                      TimeCase{kBase + 123450us, "2026-12-17T08:05:09.123450+00:00"},
                      TimeCase{kBase + 7ns, "2026-12-17T08:05:09.000000007+00:00"},
                      TimeCase{sys_days{2024y / February / 29} + 23h + 59min + 59s + 999999999ns,
                               "2024-02-29T23:59:59.999999999+00:00"},
                      TimeCase{sys_days{1970y / January / 1}, "1970-01-01T00:00:00+00:00"},
                      TimeCase{sys_days{1969y / December / 31} + 23h + 59min + 59s + 500ms,
                               "1969-12-31T23:59:59.500+00:00"}));

TEST(Rfc3339, NowHasTheFormOfTheReplies) {
  EXPECT_TRUE(std::regex_match(rfc3339_now(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

}  // namespace
}  // namespace qk::http
