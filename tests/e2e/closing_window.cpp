// The program's window (the real Shell, with its stored page) closed as Alt+F4 closes it while
// worker threads send events to the page as an import of a big folder sends its progress, and a
// folder chooser asked for as the window goes. What was queued for the page and the window before
// they went runs in GApplication's last turns of the loop, after both have been destroyed.
// Ends with 0 when no script reached the destroyed view, no chooser was given the destroyed
// window and that chooser answered as cancelled; with 1 and the counts otherwise.
//   closing_window
#include "platform/gtk/shell.h"
#include "platform/page_event_payloads.h"
#include "runtime/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSenders = 4;
constexpr std::uint64_t kFolderFiles = 60000;
constexpr std::size_t kScriptsBeforeClosing = 2000;  // the page has taken events for a while
constexpr std::size_t kMostQueued = 256;             // sent and not yet run: a steady stream, not a flood
constexpr std::size_t kQueuedWhenClosing = 128;      // still queued when the window goes

// Events sent and scripts run, shared by the senders and the main thread.
struct Stream {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t sent = 0;
  std::size_t ran = 0;  // run on the living view
  bool stopped = false;

  std::size_t queued() const { return sent - ran; }
};

// What the main thread saw. Objects are known by address only: a destroyed one is never read.
struct Seen {
  std::set<const void*> destroyed;
  GtkWindow* window = nullptr;
  std::size_t queued_when_closing = 0;
  std::size_t late_scripts = 0;   // scripts asked of a destroyed view
  std::size_t late_choosers = 0;  // choosers given a destroyed window
  std::optional<std::optional<std::string>> chooser_answer;
};

Stream stream;
Seen seen;
// The chooser is asked for on the main thread as a worker asks for it, through the main loop,
// so that the request is surely queued before the window has gone.
asio::io_context asking;

bool was_destroyed(const void* object) { return seen.destroyed.count(object) != 0; }

void send_events(qk::platform::EventSink& events) {
  for (std::uint64_t i = 0;; ++i) {
    {
      std::unique_lock lock(stream.mutex);
      stream.changed.wait(lock, [] { return stream.stopped || stream.queued() < kMostQueued; });
      if (stream.stopped) return;
    }
    if (!events.emit(qk::events::kProcessingProgress, qk::events::progress_payload(i % kFolderFiles, kFolderFiles)))
      continue;
    std::lock_guard lock(stream.mutex);
    ++stream.sent;
    stream.changed.notify_all();
  }
}

void stop_senders(std::vector<std::thread>& senders) {
  {
    std::lock_guard lock(stream.mutex);
    stream.stopped = true;
  }
  stream.changed.notify_all();
  for (std::thread& sender : senders) sender.join();
}

// True when a script for `view` may be handed to WebKit: the view lives. One on the living view
// counts as run, and the window closes once the page has taken many; one on a destroyed view is
// counted as late and never handed on, as WebKit would read freed memory.
bool note_script(WebKitWebView* view) {
  if (was_destroyed(view)) {
    ++seen.late_scripts;
    return false;
  }
  std::size_t ran = 0;
  {
    std::lock_guard lock(stream.mutex);
    ran = ++stream.ran;
  }
  stream.changed.notify_all();
  if (ran == kScriptsBeforeClosing) gtk_window_close(seen.window);  // as Alt+F4: delete-event, then destroy
  return true;
}

GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next)
    if (std::strcmp(gtk_widget_get_name(GTK_WIDGET(item->data)), "main") == 0) found = GTK_WINDOW(item->data);
  g_list_free(windows);
  return found;
}

void on_destroyed(GtkWidget* widget, gpointer) { seen.destroyed.insert(widget); }

// The window is going: waits until many events are queued behind its end, asks for a chooser
// as a worker asks for one, and marks the window destroyed. The view goes after it.
void on_window_destroyed(GtkWidget* window, gpointer shell) {
  {
    std::unique_lock lock(stream.mutex);
    stream.changed.wait(lock, [] { return stream.queued() >= kQueuedWhenClosing; });
    seen.queued_when_closing = stream.queued();
  }
  auto& app = *static_cast<qk::platform::gtk::Shell*>(shell);
  asio::co_spawn(
      asking, [&app]() -> asio::awaitable<void> { seen.chooser_answer = co_await app.dialogs().pick_folder("选择文件夹"); },
      asio::detached);
  asking.poll();  // up to the chooser's request to the main loop
  on_destroyed(window, nullptr);
}

}  // namespace

// Stands in for WebKit's function in this program; every other caller reaches the real one.
extern "C" void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length,
                                                    const char* world_name, const char* source_uri,
                                                    GCancellable* cancellable, GAsyncReadyCallback callback,
                                                    gpointer user_data) {
  using Real = void (*)(WebKitWebView*, const char*, gssize, const char*, const char*, GCancellable*,
                        GAsyncReadyCallback, gpointer);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "webkit_web_view_evaluate_javascript"));
  if (note_script(view)) real(view, script, length, world_name, source_uri, cancellable, callback, user_data);
}

// Stands in for GTK's function in this program; a destroyed parent is counted and not handed on.
extern "C" GtkFileChooserNative* gtk_file_chooser_native_new(const gchar* title, GtkWindow* parent,
                                                             GtkFileChooserAction action, const gchar* accept_label,
                                                             const gchar* cancel_label) {
  using Real = GtkFileChooserNative* (*)(const gchar*, GtkWindow*, GtkFileChooserAction, const gchar*, const gchar*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gtk_file_chooser_native_new"));
  if (parent != nullptr && was_destroyed(parent)) {
    ++seen.late_choosers;
    parent = nullptr;
  }
  return real(title, parent, action, accept_label, cancel_label);
}

int main() {
  qk::runtime::Runtime runtime;
  qk::platform::gtk::Shell shell({.application_id = "com.quarvelin.ClosingWindow", .title = "Closing window",
                                  .version = "1.0.0", .content_policy = "", .developer_tools = false},
                                 runtime);
  std::vector<std::thread> senders;

  const int code = shell.run(
      [](std::string, nlohmann::json, std::unique_ptr<qk::platform::gtk::PageReply>) {},  // the page's calls wait
      [&](qk::platform::gtk::Shell& app) {
        seen.window = main_window();
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(seen.window));
        g_signal_connect(view, "destroy", G_CALLBACK(&on_destroyed), nullptr);
        g_signal_connect(seen.window, "destroy", G_CALLBACK(&on_window_destroyed), &app);
        for (int i = 0; i < kSenders; ++i) senders.emplace_back(send_events, std::ref(app.events()));
      });
  stop_senders(senders);
  asking.restart();
  asking.poll();

  const bool chooser_cancelled = seen.chooser_answer.has_value() && !seen.chooser_answer->has_value();
  std::fprintf(stderr,
               "run on the view: %zu; queued when the window went: %zu; scripts on the destroyed view: %zu; "
               "choosers over the destroyed window: %zu; chooser asked for after it went %s\n",
               stream.ran, seen.queued_when_closing, seen.late_scripts, seen.late_choosers,
               chooser_cancelled ? "answered as cancelled" : "not answered as cancelled");
  const bool clean = code == 0 && stream.ran >= kScriptsBeforeClosing && seen.late_scripts == 0 &&
                     seen.late_choosers == 0 && chooser_cancelled;
  std::fflush(nullptr);
  std::quick_exit(clean ? 0 : 1);
}
