/*
 * Finds the application's data folder from the environment and hands out one shared store for each
 * file name.
 */
#include "platform/storage/xdg_app_handle.h"

#include "platform/storage/json_file_store.h"

#include <cstdlib>

namespace qk::platform {
namespace {

std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative value counts as unset, so a relative XDG_DATA_HOME falls through to HOME.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> XdgAppHandle::data_folder() const {
  if (auto base = absolute_from_environment("XDG_DATA_HOME")) return *base / identifier_;
  if (auto home = absolute_from_environment("HOME")) return *home / ".local" / "share" / identifier_;
  return std::nullopt;
}

std::shared_ptr<KeyValueStore> XdgAppHandle::store(const std::string& file_name) {
  // Held while the file is opened too: two threads asking for one name could otherwise get
  // separate stores and overwrite each other's saves. When opening throws, nothing is remembered
  // and the next call tries again.
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(file_name); it != stores_.end()) return it->second;
  auto folder = data_folder();
  if (!folder) throw StoreError("Failed to open store: no data folder (HOME is not set)");
  auto opened = JsonFileStore::open(*folder / file_name);
  stores_.emplace(file_name, opened);
  return opened;
}

}  // namespace qk::platform
