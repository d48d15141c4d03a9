#include "base/bounded_json.h"

#include "support/child_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace qk::base {
namespace {

constexpr std::size_t kWide = 400'000;

// kWide members made by `member`, between `open` and `close`, separated by commas.
std::string wide_text(char open, char close, const auto& member) {
  std::string text(1, open);
  for (std::size_t i = 0; i < kWide; ++i) {
    if (i != 0) text += ',';
    text += member(i);
  }
  return text + close;
}

// A text of 400,000 empty objects in one array or one object is parsed whole at a cost that grows
// with its length. Each parse runs in a child limited to 20 s of processor time, hundreds of times
// what it takes: a parse that is quadratic in the number of objects is ended by SIGXCPU. (Before,
// each object's end searched the container holding it, and the limit ended both parses.)
TEST(ParseJsonBounded, AWideTextOfManyObjectsIsParsedAtLinearCost) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"array of empty objects", wide_text('[', ']', [](std::size_t) { return "{}"; })},
      {"object of empty objects", wide_text('{', '}', [](std::size_t i) { return '"' + std::to_string(i) + "\":{}"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = test::run_in_child(
        [&] {
          const nlohmann::json parsed = parse_json_bounded(c.text);
          std::quick_exit(!parsed.is_discarded() && parsed.size() == kWide ? 0 : 2);
        },
        20);
    EXPECT_NE(outcome.signal, SIGXCPU) << "the parse outlasted its processor time";
    EXPECT_EQ(outcome.exit_code, 0);
  }
}

}  // namespace
}  // namespace qk::base
