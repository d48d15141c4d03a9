#pragma once
#include "platform/dialog_service.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qk::platform::gtk {

// Stands in for the native dialogs while the program is driven by a test (a WebDriver session
// cannot reach a GTK dialog): each dialog takes the next answer the test queued (a path, or
// nothing for a cancel) and is recorded; with no answer queued it is answered as cancelled.
class ScriptedDialogs final : public DialogService {
 public:
  struct Request {
    std::string kind;  // "folder" or "save"
    std::string title;
    std::string default_name;
  };

  void queue(std::optional<std::string> answer);
  std::vector<Request> requests() const;

  asio::awaitable<std::optional<std::string>> pick_folder(std::string title) override;
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string title, std::string default_name,
                                                             std::vector<FileFilter> filters) override;

 private:
  std::optional<std::string> answer(Request request);

  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<Request> requests_;
};

}  // namespace qk::platform::gtk
