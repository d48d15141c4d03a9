#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace qk::platform {

// A store that cannot be opened or written; what() is the text shown to the user.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON values under text keys, kept in one file. Every operation is safe from any thread.
// Changes live in memory until save() writes the whole store to its file.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<nlohmann::json> get(const std::string& key) const = 0;
  // Replaces the value of one key.
  virtual void set(const std::string& key, nlohmann::json value) = 0;
  // Removes every key.
  virtual void clear() = 0;
  // Writes the store to its file now. Throws StoreError.
  virtual void save() = 0;
};

}  // namespace qk::platform
