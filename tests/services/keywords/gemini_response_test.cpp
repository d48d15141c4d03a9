/*
 * Tests how a service reply becomes a keyword result. parse_gemini_response reads the body into a
 * message and a result or throws ReplyFormatError, keyword_result_of then parses a result that is
 * itself JSON text, and is_usable_keyword_result says whether the outcome can be worked on. The
 * tests also fix the wording of the errors and the nesting depth up to which text is parsed.
 */
#include "services/keywords/gemini_response.h"

#include "services/account/json_debug_form.h"
#include "support/child_run.h"

#include <gtest/gtest.h>

#include <string>

namespace qk::services {
namespace {

using nlohmann::json;

TEST(GeminiResponseParse, AcceptedForms) {
  struct Case {
    std::string body;
    json result;
  };
  // Besides the object form, with members in any order and unknown ones ignored, a two-element
  // array is accepted and read by position: message first, then result.
  const Case cases[] = {
      {R"({"message":"ok","result":{"a":1}})", {{"a", 1}}},
      {R"({"result":null,"message":"ok"})", nullptr},
      {R"({"message":"ok","result":[1,2],"extra":true,"more":{"x":1}})", json::array({1, 2})},
      {R"(["ok","text"])", "text"},
      {" \t\r\n{\"message\":\"\",\"result\":5}\n ", 5},
  };
  for (const Case& c : cases) {
    const GeminiResponse reply = parse_gemini_response(c.body);
    EXPECT_EQ(reply.result, c.result) << c.body;
  }
}

TEST(GeminiResponseParse, RefusedFormsNameTheFault) {
  struct Case {
    std::string body;
    std::string names;  // a part of the reader's text
  };
  // Unknown members are ignored but a repeated known one is refused, and the array form must have
  // exactly two elements.
  const Case cases[] = {
      {"Internal Server Error", "expected value at line 1 column 1"},
      {R"({"message":"ok"})", "missing field `result`"},
      {R"({"result":{}})", "missing field `message`"},
      {R"({"message":5,"result":{}})", "expected a string"},
      {R"({"message":"a","message":"b","result":{}})", "duplicate field `message`"},
      {R"({"message":"a","result":1,"result":2})", "duplicate field `result`"},
      {R"({"message":"a","result":1} x)", "trailing characters"},
      {R"(["ok"])", "invalid length 1, expected struct GeminiResponse with 2 elements"},
      {R"(["ok",1,2])", "invalid length 3"},
      {R"([1,2])", "expected a string"},
      {R"("just text")", "expected struct GeminiResponse"},
      {"", "EOF while parsing"},
  };
  for (const Case& c : cases) {
    try {
      (void)parse_gemini_response(c.body);
      // Reached only when nothing was thrown; an exception of another type leaves the loop and
      // fails the test as well.
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const ReplyFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << c.body << " -> " << e.what();
    }
  }
}

TEST(GeminiResponseParse, DuplicatesInsideTheResultAreTheResultsOwnBusiness) {
  const GeminiResponse reply = parse_gemini_response(R"({"message":"m","result":{"message":1,"message":2}})");
  EXPECT_TRUE(reply.result.is_object());
}

TEST(KeywordResultOf, TextIsParsedWhenItIsJson) {
  struct Case {
    json result;
    json keyword_result;
  };
  // Only strings are parsed, and a string that is not JSON stays as it is. The text "null"
  // therefore becomes a JSON null, while values of other kinds pass through.
  const Case cases[] = {
      {R"({"title":"t"})", {{"title", "t"}}},
      {"not json at all", "not json at all"},
      {"null", nullptr},
      {"[1]", json::array({1})},
      {json{{"title", "t"}}, json{{"title", "t"}}},
      {nullptr, nullptr},
      {7, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(keyword_result_of(c.result), c.keyword_result) << c.result.dump();
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A result text nested deeper than 128 levels stays that text, like any text that does not
// parse; 128 levels are still parsed. (Before, 129 and 30,000 levels were parsed, and walks over
// the value recursed that deep.) Run in a child process, so that a crash is a failure and not
// the end of the tests.
TEST(KeywordResultOf, ATextNestedTooDeepStaysTheText) {
  struct Case {
    std::size_t depth;
    bool parsed;
  };
  for (const Case c : {Case{128, true}, Case{129, false}, Case{30000, false}}) {
    SCOPED_TRACE(c.depth);
    const std::string text = nested_arrays(c.depth);
    const auto outcome = test::run_in_child([&] {
      // The brackets travel inside a JSON string, so the outer parse sees a flat object and only
      // keyword_result_of meets the depth.
      const json reply = parse_gemini_response(json{{"message", "m"}, {"result", text}}.dump()).result;
      const json result = keyword_result_of(reply);
      // The two sides are equal exactly when the outcome is wrong: still a string although it
      // should have been parsed, or parsed although it should have stayed text.
      if (result.is_string() == c.parsed) std::quick_exit(2);
      // What the commands print and answer about the result.
      if (account::json_debug_form(result).empty() || result.dump().empty()) std::quick_exit(3);
      std::quick_exit(0);
    });
    // 2 means the wrong kind of result, 3 an empty printed form, and a crash gives no 0 either.
    EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The limit is 200 MiB. AddressSanitizer adds much memory of its own, so the check is left out
    // under it.
    EXPECT_LT(outcome.peak_memory_kib, 200 * 1024);
#endif
  }
}

// Null counts as usable because normalize_keyword_result turns it into an object of defaults.
TEST(KeywordResultOf, OnlyObjectsAndNullAreUsable) {
  for (const json& usable : {json::object(), json(nullptr)}) EXPECT_TRUE(is_usable_keyword_result(usable));
  for (const json& unusable : {json("text"), json(3), json(true), json::array()})
    EXPECT_FALSE(is_usable_keyword_result(unusable)) << unusable.dump();
}

}  // namespace
}  // namespace qk::services
