#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace qk::e2e {

// A program started by the test and ended by it: SIGTERM, then SIGKILL if it lingers.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts `argv` with the test's environment plus `extra_env`; `keep_fd` stays open in the child.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra_env,
               int keep_fd = -1);
  ~ChildProcess() { stop(); }
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True once the program has ended (it is then reaped); false while it runs.
  bool has_ended();
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace qk::e2e
