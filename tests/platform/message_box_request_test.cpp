/*
 * Parses JSON messages into alert or confirm requests, and turns the pressed button into an answer
 * text. The first test runs a table of raw messages through parse_message_box_request; the second
 * checks message_box_answer on its own, without a parsed request.
 */
#include "platform/gtk/message_box_request.h"

#include <gtest/gtest.h>

namespace qk::platform::gtk {
namespace {

using Kind = MessageBoxRequest::Kind;

TEST(MessageBoxRequest, ReadsAlertsAndConfirmsAndNothingElse) {
  struct Case {
    std::string message;
    std::optional<Kind> kind;  // nothing: refused
    std::string text;
  };
  const Case cases[] = {
      {R"({"kind":"alert","message":"保存成功"})", Kind::alert, "保存成功"},
      {R"({"kind":"confirm","message":"继续吗?\n%s %n"})", Kind::confirm, "继续吗?\n%s %n"},
      {R"({"kind":"alert","message":""})", Kind::alert, ""},
      {R"({"kind":"prompt","message":"x"})", std::nullopt, ""},
      {R"({"kind":"alert"})", std::nullopt, ""},
      {R"({"kind":"alert","message":5})", std::nullopt, ""},
      {R"({"message":"x"})", std::nullopt, ""},
      {R"(["alert","x"])", std::nullopt, ""},
      {"not json", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto request = parse_message_box_request(c.message);
    // Fatal on mismatch, because the lines below dereference both optionals. Once it passes, a
    // missing request means the case expected a refusal, so the loop moves on.
    ASSERT_EQ(request.has_value(), c.kind.has_value()) << c.message;
    if (!request) continue;
    EXPECT_EQ(request->kind, *c.kind) << c.message;
    EXPECT_EQ(request->text, c.text) << c.message;
  }
}

TEST(MessageBoxRequest, OnlyTheAcceptButtonConfirms) {
  EXPECT_EQ(message_box_answer(Kind::confirm, true), "true");
  EXPECT_EQ(message_box_answer(Kind::confirm, false), "false");
  // An alert offers no choice, so the button makes no difference and both give null.
  EXPECT_EQ(message_box_answer(Kind::alert, true), "null");
  EXPECT_EQ(message_box_answer(Kind::alert, false), "null");
}

}  // namespace
}  // namespace qk::platform::gtk
