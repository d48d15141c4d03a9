#include "platform/gtk/console.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qk::platform::gtk {
namespace {

// Runs a child whose standard output and error are one pipe, lets it write a line before and a
// line after releasing the console, and answers what came through.
std::string captured_around_release() {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::printf("before\n");
    release_console();
    const bool written = std::printf("[DEBUG] after\n") > 0 && std::fprintf(stderr, "[WARN] after\n") > 0 &&
                         std::fflush(nullptr) == 0;
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "<writing failed>";
  return out;
}

TEST(Console, AfterReleaseOutputIsDiscardedAndWritingStillSucceeds) {
  EXPECT_EQ(captured_around_release(), "before\n");
}

}  // namespace
}  // namespace qk::platform::gtk
