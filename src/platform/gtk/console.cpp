/*
 * Flushes the stdio buffers first so text already written reaches its old destination, then points
 * both descriptors at /dev/null.
 */
#include "platform/gtk/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace qk::platform::gtk {

void release_console() {
  std::fflush(stdout);
  std::fflush(stderr);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
}

}  // namespace qk::platform::gtk
