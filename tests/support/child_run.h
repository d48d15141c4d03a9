#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace qk::test {

// How a child process ended.
struct ChildOutcome {
  int exit_code = -1;          // -1 when it did not exit normally
  int signal = 0;              // the signal that ended it, 0 when it exited
  long peak_memory_kib = 0;    // its largest resident set
};

// Runs `body` in a child process made by fork() and waits for it. The child ends with the code
// `body` leaves through std::exit/std::quick_exit, or 0 when it returns. Fork before the test
// starts threads of its own: the child has only the forking thread. `cpu_seconds`, when not 0,
// bounds the child's processor time: a child that works longer is ended by SIGXCPU.
inline ChildOutcome run_in_child(const std::function<void()>& body, rlim_t cpu_seconds = 0) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const rlimit cpu{cpu_seconds, cpu_seconds + 1};
    if (cpu_seconds != 0 && ::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(98);
    try {
      body();
    } catch (...) {
      ::_exit(99);
    }
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("waiting for the child failed");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
          usage.ru_maxrss};
}

}  // namespace qk::test
