// The program's window closed as Alt+F4 closes it while worker threads stream events to its page
// and a chooser is asked for as it goes: what was queued for the page and the window before they
// went never reaches them once they have been destroyed.
#include "support/run_tool.h"
#include "webdriver_session.h"

#include <gtest/gtest.h>

namespace qk::e2e {
namespace {

TEST(ClosingWindow, NoScriptOrChooserReachesTheDestroyedViewOrWindow) {
  const VirtualDisplay display;
  const test::ToolOutput run =
      test::run_tool("DISPLAY=" + display.name() + " NO_AT_BRIDGE=1 " + test::shell_quote(QK_CLOSING_WINDOW));
  EXPECT_EQ(run.exit_code, 0) << "the window ended with " << run.exit_code << " (over 128: a signal)\n" << run.err;
}

}  // namespace
}  // namespace qk::e2e
