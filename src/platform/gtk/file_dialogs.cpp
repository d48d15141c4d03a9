/*
 * Turns a native GTK file chooser into an answer a coroutine can await. A pick method builds a
 * request, ask suspends the awaiting task and posts show to the main thread, and show opens the
 * chooser and returns at once. The response signal later runs on_response, which calls the
 * completion, and that posts the result to the task's own executor.
 */
#include "platform/gtk/file_dialogs.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

namespace qk::platform::gtk {
namespace {

// One open dialog and what to do with its answer; freed when the dialog has answered.
struct OpenDialog {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(std::optional<std::string>)> done;
};

// Takes ownership back first, so the OpenDialog is freed when this returns, after the completion
// has run. Any response other than accept leaves the answer empty.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // An accepted choice that has no local path gives a null filename and so answers like a
    // cancel.
    if (path) chosen = std::string(path.get());
  }
  gtk_native_dialog_destroy(dialog);
  open->done(std::move(chosen));
}

}  // namespace

// The request is built as a named variable: g++ 12 destroys an aggregate that is built inside a
// co_await expression twice.
asio::awaitable<std::optional<std::string>> FileDialogs::pick_folder(std::string title) {
  Request request{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(title), {}, {}};
  co_return co_await ask(std::move(request));
}

asio::awaitable<std::optional<std::string>> FileDialogs::pick_save_file(std::string title, std::string default_name,
                                                                        std::vector<FileFilter> filters) {
  Request request{GTK_FILE_CHOOSER_ACTION_SAVE, std::move(title), std::move(default_name), std::move(filters)};
  co_return co_await ask(std::move(request));
}

asio::awaitable<std::optional<std::string>> FileDialogs::ask(Request request) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<std::string>)>(
      [this](auto handler, Request request) {
        using Handler = decltype(handler);
        // std::function needs a copyable callable and the handler may be movable only, so the
        // lambdas share it through a pointer.
        auto shared = std::make_shared<Handler>(std::move(handler));
        Completion done = [shared](std::optional<std::string> chosen) {
          auto executor = asio::get_associated_executor(*shared);
          // The completion is called on the main thread; posting makes the task resume on its own
          // executor instead of inside a GTK callback.
          asio::post(executor, [shared, chosen = std::move(chosen)]() mutable { (*shared)(std::move(chosen)); });
        };
        // The job captures this object, which must therefore outlive the queued job.
        post_to_main([this, request = std::move(request), done = std::move(done)]() mutable {
          show(std::move(request), std::move(done));
        });
      },
      asio::use_awaitable, std::move(request));
}

void FileDialogs::show(Request request, Completion done) {
  // Tested here and not in ask, because the window can close while the job is still queued.
  if (!parent_) {
    done(std::nullopt);
    return;
  }
  const bool saving = request.action == GTK_FILE_CHOOSER_ACTION_SAVE;
  auto open = std::make_unique<OpenDialog>();
  open->dialog.reset(gtk_file_chooser_native_new(request.title.c_str(), parent_.get(), request.action, nullptr, nullptr));
  open->done = std::move(done);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open->dialog.get());
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
  }
  for (const FileFilter& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& pattern : wanted.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->dialog.get()), TRUE);
  // The handler gets the bare pointer while the unique_ptr still owns it; ownership passes to the
  // handler at the release below.
  g_signal_connect(open->dialog.get(), "response", G_CALLBACK(&on_response), open.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog.get()));
  open.release();  // freed by on_response
}

}  // namespace qk::platform::gtk
