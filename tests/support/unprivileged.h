#pragma once
#include <functional>
#include <string>

namespace qk::test {

// The user the tests switch to so that file and folder permissions apply (they do not bind root).
inline constexpr unsigned kNobody = 65534;

// Runs `work` in a child process as the unprivileged user (as the current user when the tests do
// not run as root) and answers the text it returned. Throws when the child could not run it.
std::string run_without_privileges(const std::function<std::string()>& work);

}  // namespace qk::test
