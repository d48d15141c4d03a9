/*
 * Checks when the command line asks to keep the console: one argument must equal --dev exactly,
 * wherever it stands.
 */
#include "platform/gtk/dev_switch.h"

#include <gtest/gtest.h>

#include <vector>

namespace qk::platform::gtk {
namespace {

struct CommandLine {
  // The views point at string literals, which live for the whole program, so the stored cases stay
  // valid.
  std::vector<std::string_view> arguments;
  bool keeps_console;
};

class DevSwitch : public ::testing::TestWithParam<CommandLine> {};

TEST_P(DevSwitch, OnlyTheExactSwitchKeepsTheConsole) {
  EXPECT_EQ(has_dev_switch(GetParam().arguments), GetParam().keeps_console);
}

// The near misses differ in case, in dashes or by extra characters at the end, so neither case
// folding nor prefix matching would pass. Position does not matter, and other arguments do not
// hide the switch. The last row puts three near misses together, which still do not count, and an
// empty list means no switch.
INSTANTIATE_TEST_SUITE_P(CommandLines, DevSwitch,
                         ::testing::Values(CommandLine{{}, false},                      //
                                           CommandLine{{"--dev"}, true},                //
                                           CommandLine{{"--Dev"}, false},               //
                                           CommandLine{{"--DEV"}, false},               //
                                           CommandLine{{"--dev=1"}, false},             //
                                           CommandLine{{"-dev"}, false},                //
                                           CommandLine{{"dev"}, false},                 //
                                           CommandLine{{"--dev "}, false},              //
                                           CommandLine{{"--devtools"}, false},          //
                                           CommandLine{{"a", "--dev"}, true},           //
                                           CommandLine{{"--dev", "b"}, true},           //
                                           CommandLine{{"a", "--dev", "b"}, true},      //
                                           CommandLine{{"--Dev", "-dev", "--dev=1"}, false}));

}  // namespace
}  // namespace qk::platform::gtk
