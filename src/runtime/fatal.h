#pragma once
#include <string_view>

namespace qk::runtime {

// Ends the whole process at once after one line on standard error. Used for the failures the
// program treats as unrecoverable; nothing catches them.
[[noreturn]] void fatal(std::string_view message);

}  // namespace qk::runtime
