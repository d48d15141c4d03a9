#pragma once
#include "platform/dialog_service.h"
#include "platform/event_sink.h"
#include "platform/gtk/app_menu.h"
#include "platform/gtk/page_reply.h"
#include "runtime/runtime.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace qk::platform::gtk {

struct ShellSettings {
  std::string application_id;
  std::string title;    // window title
  std::string version;  // "major.minor.micro"
  std::string content_policy;
  bool developer_tools = false;
};

// The desktop application: one GTK window with the web view that shows the stored page, the
// bridge that carries the page's command calls to the back end and events back, native dialogs
// and the default-handler opener for links. Everything GTK runs on the main thread.
class Shell {
 public:
  // One call of the page: its command name, its argument object and the reply to settle.
  using CallHandler = std::function<void(std::string command, nlohmann::json args, std::unique_ptr<PageReply> reply)>;
  using SetupHook = std::function<void(Shell& app)>;

  Shell(ShellSettings settings, runtime::Runtime& runtime);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  EventSink& events();
  DialogService& dialogs();

  // Runs the event loop until the window is closed and answers its exit code. When the loop
  // starts, the window "main" is created, the page is loaded and `on_setup` runs once.
  int run(CallHandler on_call, SetupHook on_setup);

  // Installs `menu` as the application-wide menu. Main thread.
  bool install_application_menu(const AppMenu& menu);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qk::platform::gtk
