#pragma once
#include "platform/key_value_store.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace qk::platform {

// A key-value store kept as one JSON object in a file. save() writes a temporary file beside
// it, syncs it and renames it over the old one, so the file is always either the old or the
// new store, never a mix.
class JsonFileStore : public KeyValueStore {
 public:
  // Reads `path` when it exists; a missing file is an empty store. Throws StoreError when the
  // file cannot be read, is not a regular file (a link to one counts as one), is longer than
  // 1 MiB, or holds anything but one JSON object nested at most 128 levels deep.
  static std::shared_ptr<JsonFileStore> open(std::filesystem::path path);

  std::optional<nlohmann::json> get(const std::string& key) const override;
  void set(const std::string& key, nlohmann::json value) override;
  void clear() override;
  void save() override;

  const std::filesystem::path& path() const { return path_; }

 private:
  JsonFileStore(std::filesystem::path path, nlohmann::json values) : path_(std::move(path)), values_(std::move(values)) {}

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  nlohmann::json values_;
};

}  // namespace qk::platform
