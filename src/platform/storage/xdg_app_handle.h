#pragma once
#include "platform/app_handle.h"

#include <map>
#include <mutex>
#include <string>

namespace qk::platform {

// The application handle on a freedesktop system: the data folder is
// $XDG_DATA_HOME/<identifier> (or ~/.local/share/<identifier>), and each store is a JSON file
// in it, opened once and then shared.
class XdgAppHandle : public AppHandle {
 public:
  explicit XdgAppHandle(std::string identifier) : identifier_(std::move(identifier)) {}

  std::optional<std::filesystem::path> data_folder() const override;
  std::shared_ptr<KeyValueStore> store(const std::string& file_name) override;

 private:
  std::string identifier_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<KeyValueStore>> stores_;
};

}  // namespace qk::platform
