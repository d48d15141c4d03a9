#pragma once
#include <span>
#include <string_view>

namespace qk::platform::gtk {

// True when one of the arguments (the program name excluded) is exactly "--dev".
bool has_dev_switch(std::span<const std::string_view> arguments);

}  // namespace qk::platform::gtk
