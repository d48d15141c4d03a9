/*
 * Tests two helpers for diagnostic text: one writes a JSON value in a tagged debug form, the other
 * cuts UTF-8 text to a byte limit without splitting a character.
 */
#include "services/account/json_debug_form.h"
#include "services/keywords/diagnostic_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qk::services {
namespace {

using nlohmann::json;

TEST(JsonDebugForm, EveryKindOfValue) {
  struct Case {
    json value;
    std::string form;
  };
  // Object members come out sorted by key, as nlohmann::json stores them, so "a" precedes "b"
  // although it was given second.
  const Case cases[] = {
      {nullptr, "Null"},
      {true, "Bool(true)"},
      {-3, "Number(-3)"},
      {1.5, "Number(1.5)"},
      {"a\"b\\c\nd\te\x01", R"(String("a\"b\\c\nd\te\u{1}"))"},
      {"天空", "String(\"天空\")"},
      {json::array(), "Array []"},
      {json::array({1, nullptr, "x"}), R"(Array [Number(1), Null, String("x")])"},
      {json::object(), "Object {}"},
      {{{"b", 1}, {"a", {{"c", false}}}}, R"(Object {"a": Object {"c": Bool(false)}, "b": Number(1)})"},
  };
  for (const Case& c : cases) EXPECT_EQ(account::json_debug_form(c.value), c.form) << c.value.dump();
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
  const std::string text = "ab天c";  // 天 is three bytes, at 2..4
  struct Case {
    std::size_t max;
    std::string prefix;
  };
  // The limit counts bytes: 3 and 4 fall inside 天 and fall back to "ab", while 5 takes it whole.
  const Case cases[] = {{0, ""}, {1, "a"}, {2, "ab"}, {3, "ab"}, {4, "ab"}, {5, "ab天"}, {6, "ab天c"}, {99, "ab天c"}};
  for (const Case& c : cases) EXPECT_EQ(utf8_prefix(text, c.max), c.prefix) << c.max;
}

TEST(Utf8Prefix, LongBodyCutAtFiveHundredBytesEndsBeforeTheCharacterAcrossIt) {
  // 图 fills bytes 499 to 501, so a cut at 500 would keep only its first byte.
  const std::string body = std::string(499, 'x') + "图" + std::string(1498, 'y');
  ASSERT_EQ(body.size(), 2000u);
  const std::string_view cut = utf8_prefix(body, 500);
  EXPECT_EQ(cut, std::string(499, 'x'));
}

}  // namespace
}  // namespace qk::services
