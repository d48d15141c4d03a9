#pragma once
#include "platform/dialog_service.h"
#include "platform/gtk/live_widget.h"

#include <gtk/gtk.h>

#include <functional>

namespace qk::platform::gtk {

// Native folder and save-file dialogs (GtkFileChooserNative), shown on the main thread over the
// program's window; the awaiting task resumes on its own executor. A dialog asked for when there
// is no window (none attached yet, or it has been closed) is not shown and answers as cancelled.
class FileDialogs final : public DialogService {
 public:
  // Main thread only: the window the dialogs belong to.
  void attach(GtkWindow* parent) { parent_.watch(parent); }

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

  LiveWidget<GtkWindow> parent_;
};

}  // namespace qk::platform::gtk
