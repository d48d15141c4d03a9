// The page's channel in a real window, with answers that wait on the user longer than WebKit
// keeps the script context a call arrived in: every answer must reach the page and the window
// must live on through the calls that follow.
#include "support/run_tool.h"
#include "webdriver_session.h"

#include <gtest/gtest.h>

#include <string>

namespace qk::e2e {
namespace {

TEST(HeldReplies, ReachThePageAndTheWindowLivesOn) {
  const VirtualDisplay display;
  // Eight rounds of about 25 s each: WebKit renews its context several times on the way.
  const test::ToolOutput run =
      test::run_tool("DISPLAY=" + display.name() + " NO_AT_BRIDGE=1 " + test::shell_quote(QK_HELD_REPLIES_WINDOW) + " 8");
  EXPECT_EQ(run.exit_code, 0) << "the window ended with " << run.exit_code << " (over 128: a signal)\n" << run.err;
}

}  // namespace
}  // namespace qk::e2e
