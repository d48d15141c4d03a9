#pragma once
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace qk {

// Answers one call of the page. Exactly one of the two is called, once, from any thread;
// the implementation carries the answer to the page.
class CommandResponder {
 public:
  virtual ~CommandResponder() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  virtual void reject(const std::string& text) = 0;
};

// One call of a command as the page made it.
struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::unique_ptr<CommandResponder> responder;
};

}  // namespace qk
