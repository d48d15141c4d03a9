#pragma once
#include "platform/app_handle.h"
#include "platform/storage/json_file_store.h"

#include <map>
#include <mutex>

namespace qk::test {

// An application handle whose data folder is a given folder (a test's temporary one); stores
// are the program's JSON file stores in it. Without a folder no store can be opened.
class FolderAppHandle : public platform::AppHandle {
 public:
  explicit FolderAppHandle(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  std::optional<std::filesystem::path> data_folder() const override { return folder_; }
  std::shared_ptr<platform::KeyValueStore> store(const std::string& file_name) override {
    std::lock_guard lock(mutex_);
    if (!folder_) throw platform::StoreError("Failed to open store: no data folder");
    auto& slot = stores_[file_name];
    if (!slot) slot = platform::JsonFileStore::open(*folder_ / file_name);
    return slot;
  }
  // Forgets the opened stores, as a restart of the program does.
  void forget_stores() {
    std::lock_guard lock(mutex_);
    stores_.clear();
  }

 private:
  std::optional<std::filesystem::path> folder_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<platform::KeyValueStore>> stores_;
};

}  // namespace qk::test
