#pragma once
#include "platform/dialog_service.h"

#include <gtk/gtk.h>

#include <functional>

namespace qk::platform::gtk {

// Native folder and save-file dialogs (GtkFileChooserNative), shown on the main thread over the
// program's window; the awaiting task resumes on its own executor.
class FileDialogs final : public DialogService {
 public:
  // Main thread only: the window the dialogs belong to.
  void attach(GtkWindow* parent) { parent_ = parent; }

  asio::awaitable<std::optional<std::string>> pick_folder(std::string title) override;
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string title, std::string default_name,
                                                             std::vector<FileFilter> filters) override;

 private:
  struct Request {
    GtkFileChooserAction action;
    std::string title;
    std::string default_name;
    std::vector<FileFilter> filters;
  };
  using Completion = std::function<void(std::optional<std::string>)>;

  asio::awaitable<std::optional<std::string>> ask(Request request);
  void show(Request request, Completion done);  // main thread

  GtkWindow* parent_ = nullptr;
};

}  // namespace qk::platform::gtk
