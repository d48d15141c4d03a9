/*
 * Prints the message, flushes both streams by hand, then exits without running destructors or
 * atexit handlers.
 */
#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace qk::runtime {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace qk::runtime
