#include "services/keywords/gemini_response.h"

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

TEST(KeywordResultOf, OnlyObjectsAndNullAreUsable) {
  for (const json& usable : {json::object(), json(nullptr)}) EXPECT_TRUE(is_usable_keyword_result(usable));
  for (const json& unusable : {json("text"), json(3), json(true), json::array()})
    EXPECT_FALSE(is_usable_keyword_result(unusable)) << unusable.dump();
}

}  // namespace
}  // namespace qk::services
