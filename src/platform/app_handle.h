#pragma once
#include "platform/key_value_store.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qk::platform {

// What the desktop framework offers the program about itself: its data folder and its stores.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // This application's data folder, or nothing when it cannot be found. Nothing is created.
  virtual std::optional<std::filesystem::path> data_folder() const = 0;
  // The one store kept for `file_name` in the data folder; the first call reads its file.
  // Throws StoreError when the store cannot be opened.
  virtual std::shared_ptr<KeyValueStore> store(const std::string& file_name) = 0;
};

}  // namespace qk::platform
