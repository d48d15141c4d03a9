/*
 * Covers both directions of the text exchanged with a page. Incoming calls go through
 * parse_page_call, or first through split_channel_message when a call name leads the message;
 * outgoing values become envelopes, event scripts or settle scripts. The tests read generated JSON
 * back with a parser where they can, so they check what the receiver would see and not the exact
 * spelling.
 */
#include "platform/gtk/page_messages.h"

#include <gtest/gtest.h>

namespace qk::platform::gtk {
namespace {

using nlohmann::json;

TEST(PageMessages, CallsAreReadFromTheBridgeMessage) {
  std::string error;
  auto call = parse_page_call(R"({"cmd":"load_from_sqlite","args":{"page":1,"isdone":2}})", error);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "load_from_sqlite");
  // The list of pairs builds a JSON object, and objects compare by content, so the order of the
  // keys does not matter.
  EXPECT_EQ(call->args, json({{"page", 1}, {"isdone", 2}}));

  // Absent arguments and an explicit null both become an empty object, so code that uses a call
  // need not tell them apart.
  for (const char* no_args : {R"({"cmd":"logout"})", R"({"cmd":"logout","args":null})"}) {
    call = parse_page_call(no_args, error);
    ASSERT_TRUE(call) << no_args;
    EXPECT_EQ(call->args, json::object()) << no_args;
  }
}

TEST(PageMessages, MalformedCallsAreRefused) {
  for (const char* message : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":7})", R"({"cmd":"x","args":[1]})",
                              R"({"cmd":"x","args":"a"})"}) {
    // Declared inside the loop so that each message starts with an empty error; text left by an
    // earlier case could otherwise hide a refusal without a reason.
    std::string error;
    EXPECT_FALSE(parse_page_call(message, error)) << message;
    EXPECT_FALSE(error.empty()) << message;
  }
}

// A call whose `dataToSave` holds `levels` arrays, one inside the other.
std::string nested_call(int levels) {
  // With levels = 2 the value of dataToSave is [[]], and the whole call is four levels deep.
  return R"({"cmd":"save_csv","args":{"stockname":"x","dataToSave":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

struct LimitCase {
  const char* label;
  std::string message;
  const char* error;  // empty: accepted
};

TEST(PageMessages, NestingAndSizeAreBoundedWhileParsing) {
  // One text serves arrays and objects alike: both kinds of nesting count against the same limit.
  const std::string too_deep = "Malformed command call: nested deeper than 256 levels";
  // The call's object and its arguments take two levels.
  const LimitCase cases[] = {
      {"deepest allowed", nested_call(kMaxCallNesting - 2), ""},
      {"one level too deep", nested_call(kMaxCallNesting - 1), too_deep.c_str()},
      {"objects count too", R"({"cmd":"x","args":{"a":)" + [] {
         // Builds 300 objects around the number 1. With the two outer levels that makes 302, past
         // the 256 named in the error text.
         std::string v;
         for (int i = 0; i < 300; ++i) v += R"({"a":)";
         return v + "1" + std::string(300, '}');
       }() + "}}", too_deep.c_str()},
      {"the page's hostile call", nested_call(200000), too_deep.c_str()},
      {"over the size limit", R"({"cmd":"x","args":{"a":")" + std::string(kMaxCallBytes, 'a') + R"("}})",
       "Malformed command call: larger than 128 MiB"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto call = parse_page_call(c.message, error);
    // An empty expected error means the call must be accepted, so one field of the case states
    // both the outcome and the text.
    EXPECT_EQ(call.has_value(), std::string(c.error).empty()) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
}

TEST(PageMessages, EnvelopesCarryValueOrFailureText) {
  // ok_envelope takes a value that is already JSON text, so the quotes belong to the argument and
  // the parsed value is the bare 1.0.9. error_envelope takes plain text and has to escape it, as
  // the case with a quote and a line break shows.
  EXPECT_EQ(json::parse(ok_envelope("\"1.0.9\"")), json({{"ok", "1.0.9"}}));
  EXPECT_EQ(json::parse(ok_envelope("null")), json({{"ok", nullptr}}));
  EXPECT_EQ(json::parse(error_envelope("Command Login not found")), json({{"error", "Command Login not found"}}));
  EXPECT_EQ(json::parse(error_envelope("引号\"与\n换行")), json({{"error", "引号\"与\n换行"}}));
}

TEST(PageMessages, InvalidUtf8DoesNotFailTheAnswer) {
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  const std::string text = to_json_text(json(std::string("a\xFF" "b")));
  // The invalid byte comes back as U+FFFD, three bytes in UTF-8, and its neighbours are kept.
  EXPECT_EQ(json::parse(text), json("a\xEF\xBF\xBD" "b"));
  EXPECT_NO_THROW(json::parse(error_envelope("bad \xC3")));
}

TEST(PageMessages, EventScriptQuotesTheName) {
  // The name is written as a quoted string, while the payload is already JSON and goes in unquoted
  // as an object literal. The && makes the script do nothing on a page where the host object does
  // not exist.
  EXPECT_EQ(event_script("processing-progress", R"({"processed":1,"progress":33,"total":3})"),
            "window.__QK_HOST__&&window.__QK_HOST__.__emit(\"processing-progress\","
            "{\"processed\":1,\"progress\":33,\"total\":3});");
}

TEST(ChannelMessages, ACallNameLeadsTheMessage) {
  const std::string longest(kMaxCallNameBytes, 'a');
  struct Case {
    const char* label;
    std::string posted;
    std::optional<std::string> call;  // nullopt: refused
    std::string text;
  };
  // The first line break ends the name and everything after it is the text, so c1, line one, line
  // two gives the name c1 and a text of two lines. Accepted names here use letters, digits, hyphen
  // and underscore; an empty name is refused, an empty text is not.
  const Case cases[] = {
      {"a call of the page", "k3j9x2-17\n{\"cmd\":\"logout\"}", "k3j9x2-17", "{\"cmd\":\"logout\"}"},
      {"an empty message", "a_B-9\n", "a_B-9", ""},
      {"line breaks in the message stay", "c1\nline one\nline two", "c1", "line one\nline two"},
      {"the longest name", longest + "\nx", longest, "x"},
      {"a name too long", longest + "a\nx", std::nullopt, ""},
      {"no name", "\n{}", std::nullopt, ""},
      {"no line break", "{\"cmd\":\"logout\"}", std::nullopt, ""},
      {"a quote in the name", "c\"1\n{}", std::nullopt, ""},
      {"a space in the name", "c 1\n{}", std::nullopt, ""},
      {"a name that is script", "x);alert(1\n{}", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto message = split_channel_message(c.posted);
    // Fatal, since the checks below dereference both the message and the expected name.
    ASSERT_EQ(message.has_value(), c.call.has_value()) << c.label;
    if (!message) continue;
    EXPECT_EQ(message->call, *c.call) << c.label;
    EXPECT_EQ(message->text, c.text) << c.label;
  }
}

// The arguments the settling script hands to settle(), read back as JSON: what the page receives.
json settle_arguments(const std::string& script) {
  const std::string head = "window.__QK_CHANNELS__&&window.__QK_CHANNELS__.settle(";
  const std::string tail = ");";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail) << script;
  // Brackets turn the argument list into a JSON array: settle("c1","x"); is read as ["c1","x"].
  // Badly quoted text makes the parse throw and so fails the test.
  return json::parse("[" + script.substr(head.size(), script.size() - head.size() - tail.size()) + "]");
}

TEST(ChannelMessages, AnAnswerReachesThePageAsTextNeverAsScript) {
  const std::string answers[] = {
      ok_envelope(R"({"imageFiles":["/照片/a.jpg"],"folderPath":"/照片"})"),
      error_envelope("\");window.stolen=1;//"),
      "not JSON at all: \"); } ); alert(1); //",
      "a \\ backslash, a ' quote, </script> and a line\nbreak",
      "line and paragraph separators \xE2\x80\xA8 \xE2\x80\xA9",
      "",
  };
  for (const std::string& answer : answers) {
    const json arguments = settle_arguments(settle_script("k3j9x2-17", answer));
    // Exactly two arguments: a quote or bracket inside the answer must not end the string early
    // and add another.
    ASSERT_EQ(arguments.size(), 2u) << answer;
    EXPECT_EQ(arguments[0], "k3j9x2-17");
    // The answer arrives as one string, even when it is itself an envelope; the receiver gets its
    // text and not an object.
    EXPECT_EQ(arguments[1], answer);
  }
  // Text that is not UTF-8 is replaced, not allowed to break the script.
  EXPECT_EQ(settle_arguments(settle_script("c1", "a\xFF"))[1], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qk::platform::gtk
