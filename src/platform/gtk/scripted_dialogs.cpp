/*
 * Answers both kinds of dialog from one queue, first in, first out, without suspending the
 * coroutine. A single mutex guards the queued answers and the recorded requests, so they can be
 * used from different threads.
 */
#include "platform/gtk/scripted_dialogs.h"

namespace qk::platform::gtk {

void ScriptedDialogs::queue(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<ScriptedDialogs::Request> ScriptedDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<std::string> ScriptedDialogs::answer(Request request) {
  std::lock_guard lock(mutex_);
  // Recording comes first, so a request that finds the queue empty is still listed. Its caller
  // cannot tell that case from a queued cancel.
  requests_.push_back(std::move(request));
  if (answers_.empty()) return std::nullopt;
  std::optional<std::string> next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

asio::awaitable<std::optional<std::string>> ScriptedDialogs::pick_folder(std::string title) {
  co_return answer({"folder", std::move(title), ""});
}

asio::awaitable<std::optional<std::string>> ScriptedDialogs::pick_save_file(std::string title, std::string default_name,
                                                                            std::vector<FileFilter>) {
  co_return answer({"save", std::move(title), std::move(default_name)});
}

}  // namespace qk::platform::gtk
