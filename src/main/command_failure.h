#pragma once
#include <stdexcept>
#include <string>

namespace qk {

// Thrown by a command body to reject the page's call with `text`.
class CommandFailure : public std::runtime_error {
 public:
  explicit CommandFailure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace qk
