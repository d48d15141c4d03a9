/*
 * Pins the whole-number percentage, the exact JSON text of the event payloads, and which event
 * names a sink accepts. The percentage is part of the progress payloads, so its rounding shows up
 * again in their text. Names are tried on a recording sink, which lets a test see both the
 * returned verdict and what was kept.
 */
#include "main/events.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qk::events {
namespace {

struct PercentCase {
  double processed;
  double total;
  std::int32_t expected;
};

class ProgressPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressPercent, TruncatesAndClamps) {
  const auto& c = GetParam();
  EXPECT_EQ(progress_percent(c.processed, c.total), c.expected) << c.processed << "/" << c.total;
}

// 1 of 3 is 33.3 and becomes 33, 2 of 3 is 66.7 and becomes 66, and -1 of 3 becomes -33, so the
// fraction is cut towards zero. A total of 0 gives the 32-bit limit with the sign of the processed
// count, except 0 of 0, which gives 0. 1e12 of 1 is 1e14 percent, far past the range, and is
// clamped.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressPercent,
                         ::testing::Values(PercentCase{1, 3, 33}, PercentCase{2, 3, 66}, PercentCase{3, 3, 100},
                                           PercentCase{7, 0, std::numeric_limits<std::int32_t>::max()},
                                           PercentCase{5, 0, std::numeric_limits<std::int32_t>::max()},
                                           PercentCase{-1, 3, -33},
                                           PercentCase{-7, 0, std::numeric_limits<std::int32_t>::min()},
                                           PercentCase{0, 0, 0}, PercentCase{0, 5, 0},
                                           PercentCase{1e12, 1, std::numeric_limits<std::int32_t>::max()},
                                           PercentCase{-1e12, 1, std::numeric_limits<std::int32_t>::min()}));

TEST(EventPayloads, KeysComeOutSorted) {
  // nlohmann::json keeps object keys sorted by default, so comparing whole strings is stable
  // whatever order the payload was filled in.
  EXPECT_EQ(progress_payload(1, 3).dump(), R"({"processed":1,"progress":33,"total":3})");
  EXPECT_EQ(progress_payload_signed(-1, 3).dump(), R"({"processed":-1,"progress":-33,"total":3})");
  EXPECT_EQ(complete_payload(0, 0).dump(), R"({"processed":0,"total":0})");
  EXPECT_EQ(folder_opened_payload("/p", {"/p/a.jpg"}).dump(),
            R"({"file_count":1,"file_paths":["/p/a.jpg"],"folder_path":"/p"})");
}

struct NameCase {
  const char* name;
  bool valid;
};

class EventNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EventNames, OnlyLettersDigitsAndFourMarksAreSent) {
  test::RecordingEventSink sink;
  EXPECT_EQ(sink.emit(GetParam().name, nlohmann::json::object()), GetParam().valid);
  // A refused name must return false and also leave nothing recorded.
  EXPECT_EQ(sink.events().size(), GetParam().valid ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventNames,
                         ::testing::Values(NameCase{"processing-progress", true}, NameCase{"processing-complete", true},
                                           NameCase{"folder-opened", true}, NameCase{"a/b:c_d-1", true},
                                           NameCase{"", false}, NameCase{"with space", false},
                                           NameCase{"quote'", false}, NameCase{"dot.name", false}));

TEST(EventSink, SerialisesThePayloadOnceCompactly) {
  test::RecordingEventSink sink;
  sink.emit(kProcessingProgress, progress_payload(2, 3));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].raw, R"({"processed":2,"progress":66,"total":3})");
}

}  // namespace
}  // namespace qk::events
