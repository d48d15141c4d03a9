#pragma once
#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qk::platform {

struct FileFilter {
  std::string name;                   // shown to the user, e.g. "CSV"
  std::vector<std::string> patterns;  // e.g. "*.csv"
};

// Native dialogs. Each call shows its dialog with `title` on the main thread and resumes the
// awaiting task with the chosen path, or nothing when the user cancelled.
class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual asio::awaitable<std::optional<std::string>> pick_folder(std::string title) = 0;
  virtual asio::awaitable<std::optional<std::string>> pick_save_file(std::string title, std::string default_name,
                                                                     std::vector<FileFilter> filters) = 0;
};

}  // namespace qk::platform
