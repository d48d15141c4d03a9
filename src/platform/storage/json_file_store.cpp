#include "platform/storage/json_file_store.h"

#include "platform/storage/atomic_file_write.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qk::platform {

std::shared_ptr<JsonFileStore> JsonFileStore::open(std::filesystem::path path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    if (error) throw StoreError("Failed to open store: " + error.message());
    return std::shared_ptr<JsonFileStore>(new JsonFileStore(std::move(path), nlohmann::json::object()));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw StoreError("Failed to open store: " + std::string(std::strerror(errno)));
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json values = nlohmann::json::parse(text.str(), nullptr, false);
  if (values.is_discarded() || !values.is_object())
    throw StoreError("Failed to open store: " + path.filename().string() + " is not a JSON object");
  return std::shared_ptr<JsonFileStore>(new JsonFileStore(std::move(path), std::move(values)));
}

std::optional<nlohmann::json> JsonFileStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void JsonFileStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

void JsonFileStore::clear() {
  std::lock_guard lock(mutex_);
  values_ = nlohmann::json::object();
}

void JsonFileStore::save() {
  std::lock_guard lock(mutex_);
  const std::string text = values_.dump(2);
  try {
    write_file_atomically(path_, text, 0600);
  } catch (const std::runtime_error& e) {
    throw StoreError(std::string("Failed to save store: ") + e.what());
  }
}

}  // namespace qk::platform
