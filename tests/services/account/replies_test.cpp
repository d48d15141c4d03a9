/*
 * Checks how JSON replies of the account service are decoded, and how they are turned into text
 * for display. Most tests walk a table of inputs with the expected value or error message, and an
 * exception of type JsonReadError carries that message. The envelope of status, message and data
 * is tested first, then the balance data inside it, the choice of a service address from that
 * data, and the forms in which values and replies are shown with passwords or tokens left out. The
 * deeply nested reply runs in a child process, which reports through its exit code.
 */
#include "services/account/balance.h"
#include "services/account/json_debug_form.h"
#include "services/account/replies.h"
#include "services/account/sign_in.h"
#include "services/account/strict_json.h"
#include "services/account/version_check.h"
#include "support/child_run.h"

#include <gtest/gtest.h>

namespace qk::services::account {
namespace {

// Turns the outcome into text, empty when the body decodes, so that one table can hold good and
// bad bodies alike.
std::string api_response_failure(const std::string& body) {
  try {
    decode_api_response(body);
    return "";
  } catch (const JsonReadError& e) {
    return e.what();
  }
}

TEST(Replies, EnvelopeDecoding) {
  struct Case {
    const char* body;
    const char* failure;  // "" decodes
  };
  // The column is that of the last character read when the error is found: a wrong string value is
  // reported at its closing quote (15), a missing field at the closing brace, a duplicate at the
  // end of the repeated key (20). An object may leave data out, but the array form needs all 3
  // elements.
  const Case cases[] = {
      {R"({"status":200,"message":"ok"})", ""},
      {R"( {"message":"ok","data":null,"status":200} )", ""},
      {R"({"status":200,"message":"","extra":[1,{"a":2}]})", ""},
      {R"([200,"ok",{"x":1}])", ""},
      {R"({"status":"200","message":""})", R"(invalid type: string "200", expected i32 at line 1 column 15)"},
      {R"({"message":"m"})", "missing field `status` at line 1 column 15"},
      {R"({"status":200})", "missing field `message` at line 1 column 14"},
      {R"({})", "missing field `status` at line 1 column 2"},
      {R"({"status":1,"status":2,"message":""})", "duplicate field `status` at line 1 column 20"},
      {R"({"status":200,"message":"","data":1,"data":2})", "duplicate field `data` at line 1 column 42"},
      {R"([200,"ok"])", "invalid length 2, expected struct ApiResponse with 3 elements at line 1 column 10"},
      {R"("text")", R"(invalid type: string "text", expected struct ApiResponse at line 1 column 6)"},
      {R"({"status":200,"message":""} x)", "trailing characters at line 1 column 29"},
      {"<html>", "expected value at line 1 column 1"},
      {R"({"status":3000000000,"message":""})", "invalid value: integer `3000000000`, expected i32 at line 1 column 20"},
      {"{\"status\":200,\n\"message\":5}", "invalid type: integer `5`, expected a string at line 2 column 11"},
      {R"({"status":1.5,"message":""})", "invalid type: floating point `1.5`, expected i32 at line 1 column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(api_response_failure(c.body), c.failure);
  }
  // A null data reads as no data at all.
  EXPECT_FALSE(decode_api_response(R"({"status":200,"message":"","data":null})").data);
  // Inside data a repeated key is no error, unlike in the envelope itself: the later value wins.
  EXPECT_EQ(decode_api_response(R"({"status":200,"message":"","data":{"a":1,"a":2}})").data, nlohmann::json({{"a", 2}}));
}

TEST(Replies, YesNoFields) {
  struct Case {
    const char* value;
    int expected;  // 0 false, 1 true, -1 fails
    const char* failure;
  };
  // Every integer other than 0 means true, negative ones included, up to 9223372036854775807, the
  // largest signed 64-bit value. One more is refused with the same message as a fraction; 1e2 is
  // refused as well, although its value is whole.
  const Case cases[] = {
      {"true", 1, ""},  {"false", 0, ""}, {"0", 0, ""}, {"1", 1, ""}, {"2", 1, ""}, {"-1", 1, ""},
      {"9223372036854775807", 1, ""},
      {"9223372036854775808", -1, "expected integer 0 or 1"},
      {"1.0", -1, "expected integer 0 or 1"},
      {"1e2", -1, "expected integer 0 or 1"},
      {"\"1\"", -1, "expected boolean or integer"},
      {"null", -1, "expected boolean or integer"},
      {"[]", -1, "expected boolean or integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The other fields are all valid, so a failure can only come from the value under test.
    const std::string body = std::string(R"({"status":200,"message":"","data":{"balance":1,"getuncountedfee":2,"isoverdue":)") +
                             c.value + R"(,"single_client_maximum_concurrent_quantity":3}})";
    try {
      const auto reply = decode_balance_response(body);
      // Stops a value that should have failed but decoded, before it is compared as a boolean.
      ASSERT_NE(c.expected, -1);
      EXPECT_EQ(reply.data->isoverdue, c.expected == 1);
    } catch (const JsonReadError& e) {
      EXPECT_EQ(c.expected, -1) << e.what();
      // Searching backwards from position 0 matches only at the start, so the line and column that
      // end the message do not matter.
      EXPECT_EQ(std::string(e.what()).rfind(c.failure, 0), 0u) << e.what();
    }
  }
}

TEST(Replies, BalanceFieldsAreRequiredInOrder) {
  struct Case {
    const char* data;
    const char* failure_start;
  };
  // Each of the first four rows adds the field the row before lacked, so the error must name the
  // first one missing. The last row shows that an optional field still has its type checked when
  // it is present.
  const Case cases[] = {
      {R"({})", "missing field `balance`"},
      {R"({"balance":1})", "missing field `getuncountedfee`"},
      {R"({"balance":1,"getuncountedfee":1})", "missing field `isoverdue`"},
      {R"({"balance":1,"getuncountedfee":1,"isoverdue":0})", "missing field `single_client_maximum_concurrent_quantity`"},
      {R"(5)", "invalid type: integer `5`, expected struct BalanceData"},
      {R"({"balance":1,"getuncountedfee":1,"isoverdue":0,"single_client_maximum_concurrent_quantity":1,"serverlessurl":7})",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    try {
      decode_balance_response(std::string(R"({"status":200,"message":"","data":)") + c.data + "}");
      // Reached only when the data decodes, which no row here may do.
      ADD_FAILURE();
    } catch (const JsonReadError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.failure_start, 0), 0u) << e.what();
    }
  }
}

TEST(Replies, ServiceAddressChoice) {
  struct Case {
    std::optional<std::string> for_version;
    std::optional<std::string> plain;
    const char* chosen;
  };
  // The address for the version wins unless it is absent or blank. Blankness is judged before the
  // double backticks come off, so a value of nothing but backticks still wins and gives an empty
  // address. Only the pairs at the ends go: the lone backtick between two pairs stays, as does one
  // inside an address.
  const Case cases[] = {
      {" `` https://a.example `` ", "https://b.example", "https://a.example"},
      {std::nullopt, " https://b.example\t", "https://b.example"},
      {" ", "https://b.example", "https://b.example"},
      {"`` ``", "https://b.example", ""},
      {"`` ` ``", "https://b.example", "`"},
      {std::nullopt, " ", ""},
      {std::nullopt, std::nullopt, ""},
      {"https://a`b.example", std::nullopt, "https://a`b.example"},
  };
  for (const auto& c : cases) {
    BalanceData data;
    data.serverlessurl_for_version = c.for_version;
    data.serverlessurl = c.plain;
    EXPECT_EQ(select_service_url(data), c.chosen);
  }
}

TEST(Replies, DebugForms) {
  const nlohmann::json value = nlohmann::json::parse(
      R"({"b":[null,true,1.5,-2,"q\"\\\n"],"a":{},"password":"pw","n":{"password":1,"x":1.0}})");
  // Members come out sorted by key, a before b, because nlohmann::json keeps its objects in an
  // ordered map. 1.0 keeps its fraction and so stays distinct from an integer.
  EXPECT_EQ(json_debug_form(value),
            R"(Object {"a": Object {}, "b": Array [Null, Bool(true), Number(1.5), Number(-2), String("q\"\\\n")], )"
            R"("n": Object {"password": Number(1), "x": Number(1.0)}, "password": String("pw")})");
  // With the second argument true, members named password disappear at both levels, whatever the
  // type of their value.
  EXPECT_EQ(json_debug_form(value, true),
            R"(Object {"a": Object {}, "b": Array [Null, Bool(true), Number(1.5), Number(-2), String("q\"\\\n")], )"
            R"("n": Object {"x": Number(1.0)}})");
  EXPECT_EQ(optional_text_debug_form(std::nullopt), "None");
  EXPECT_EQ(optional_text_debug_form("a\"b"), R"(Some("a\"b"))");
}

TEST(Replies, ReplyTextsNeverShowTheToken) {
  EXPECT_EQ(reply_text_without_token(R"({"token":"secret","user":{"email":"e","token":"t2"}})"),
            R"({"token":"[hidden]","user":{"email":"e","token":"[hidden]"}})");
  // In the array form no key names the token; its place as the first element does.
  EXPECT_EQ(reply_text_without_token(R"(["secret",{}])"), R"(["[hidden]",{}])");
  EXPECT_EQ(reply_text_without_token("<html>down</html>"), "<html>down</html>");
  // The text after the object makes this invalid JSON, yet the token may not show even then.
  EXPECT_EQ(reply_text_without_token(R"({"token":"secret"} trailing)").find("secret"), std::string::npos);
}

// A reply nested far deeper than any reader takes is still shown in its place, its token
// members hidden, and decoding it fails with the reader's message. (Before, the child died of a
// signal while the token was hidden.)
TEST(Replies, ADeeplyNestedSignInReplyIsShownWithoutItsToken) {
  constexpr std::size_t kDepth = 100000;
  std::string nested;
  // Each level opens an object with a token of its own, and the line below closes them all, so
  // hiding only the outer token would leave 100000 others in view.
  for (std::size_t i = 0; i < kDepth; ++i) nested += R"({"token":"inner-secret","a":)";
  nested += "[1]" + std::string(kDepth, '}');
  const std::string body = R"({"user":)" + nested + R"(, "token" : "top-secret"})";
  const std::string array_body = R"([ "top-secret", )" + nested + "]";
  // In a child, a stack overflow ends that process and not the whole test run. Each check has its
  // own exit code from 2 to 7, so the code the parent prints names the check that failed.
  const auto outcome = test::run_in_child([&] {
    const std::string shown = reply_text_without_token(body);
    const std::string hidden_member = R"({"token":"[hidden]","a":)";
    if (shown.find("secret") != std::string::npos) std::quick_exit(2);
    // Two hidden members in a row show that the inner levels are handled too, not just the
    // outermost one.
    if (!shown.starts_with(R"({"user":)" + hidden_member + hidden_member)) std::quick_exit(3);
    // The odd spaces around the last member must survive, which writing the parsed value out again
    // would not give.
    if (!shown.ends_with(R"(, "token" : "[hidden]"})")) std::quick_exit(4);
    const std::string shown_array = reply_text_without_token(array_body);
    if (shown_array.find("secret") != std::string::npos || !shown_array.starts_with(R"([ "[hidden]", )"))
      std::quick_exit(5);
    try {
      decode_login_response(body);
      // Decoding must throw; a normal return ends the child with code 6.
      std::quick_exit(6);
    } catch (const JsonReadError& e) {
      if (std::string(e.what()).find("recursion limit exceeded") == std::string::npos) std::quick_exit(7);
    }
    std::quick_exit(0);
  });
  EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // A level takes 29 bytes, so the body is about 2.9 MB. The limit of 200 MiB leaves room for
  // several copies of it, but not for one per level.
  EXPECT_LT(outcome.peak_memory_kib, 200 * 1024);
#endif
}

TEST(Replies, VersionNumbers) {
  using Parts = std::vector<std::uint32_t>;
  // A part that is not a number is skipped, and the parts after it move up.
  EXPECT_EQ(version_parts("1.x.2"), (Parts{1, 2}));
  // The part 9-beta is dropped whole; its leading digit is not used.
  EXPECT_EQ(version_parts("1.0.9-beta"), (Parts{1, 0}));
  // A plus sign is accepted. The empty part, 4294967296, which is one past the 32-bit maximum, and
  // the part with a leading space are skipped.
  EXPECT_EQ(version_parts("+1..4294967295.4294967296. 3"), (Parts{1, 4294967295u}));
  EXPECT_EQ(version_parts(""), Parts{});
}

}  // namespace
}  // namespace qk::services::account
