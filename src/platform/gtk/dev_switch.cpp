/*
 * Compares whole arguments, so neither "--dev=1" nor "--developer" counts as the switch.
 */
#include "platform/gtk/dev_switch.h"

#include <algorithm>

namespace qk::platform::gtk {

bool has_dev_switch(std::span<const std::string_view> arguments) {
  return std::ranges::find(arguments, std::string_view("--dev")) != arguments.end();
}

}  // namespace qk::platform::gtk
