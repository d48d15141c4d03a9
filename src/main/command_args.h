#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

// How the value of one argument key is read.
enum class ArgKind {
  integer,        // JSON integer within the signed 32-bit range
  text,           // JSON text
  optional_text,  // JSON text, null, or the key left out
  texts,          // JSON array of texts
  values,         // JSON array of any values
  value,          // any JSON value, null included; the key must be present
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The arguments of one call after they have been checked against the command's table row.
class CommandArgs {
 public:
  CommandArgs() = default;
  explicit CommandArgs(nlohmann::json checked) : values_(std::move(checked)) {}

  std::int32_t integer(std::string_view key) const;
  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  const nlohmann::json& values(std::string_view key) const;
  const nlohmann::json& value(std::string_view key) const;

 private:
  const nlohmann::json& at(std::string_view key) const;
  nlohmann::json values_ = nlohmann::json::object();
};

// The deepest nesting of arrays and objects an argument value may have (the value itself counts
// as one level when it is an array or object). Copying and printing values recurse, so deeper
// input is refused rather than allowed to exhaust a worker's stack.
inline constexpr int kMaxArgumentNesting = 256;

// Reads the arguments in the order of `specs`, moving the values out of `args`. On the first
// missing or malformed one answers nothing and puts the page's rejection text into `error`.
std::optional<CommandArgs> read_command_args(std::string_view command, std::span<const ArgSpec> specs,
                                             nlohmann::json args, std::string& error);

}  // namespace qk
