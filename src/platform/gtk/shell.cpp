#include "platform/gtk/shell.h"

#include "platform/gtk/automation.h"
#include "platform/gtk/default_opener.h"
#include "platform/gtk/file_dialogs.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/host_bridge_script.h"
#include "platform/gtk/message_boxes.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/page_events.h"
#include "platform/gtk/page_messages.h"
#include "platform/gtk/page_restart.h"
#include "platform/gtk/page_schemes.h"
#include "platform/gtk/page_scripts.h"
#include "platform/gtk/script_channel.h"
#include "platform/gtk/scripted_dialogs.h"
#include "platform/gtk/url_rules.h"
#include "runtime/fatal.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace qk::platform::gtk {
namespace {

// These serve as both the window's default size and the view's minimum size.
constexpr int kWindowWidth = 1650;
constexpr int kWindowHeight = 1000;

}  // namespace

struct Shell::Impl {
  Impl(ShellSettings s, runtime::Runtime& r) : settings(std::move(s)), runtime(r) {}

  ShellSettings settings;
  runtime::Runtime& runtime;
  Shell* owner = nullptr;
  CallHandler on_call;
  SetupHook on_setup;

  // Declared before the members that keep a reference to it, so it is built before them and
  // destroyed after them.
  PageScripts scripts;  // commands' answers and events reach the page through it
  PageEvents events{scripts};
  FileDialogs dialogs;
  ScriptedDialogs scripted_dialogs;  // the dialogs' test double while driven by a test
  const bool automated = automation_requested();
  std::unique_ptr<UrlOpener> opener;
  // Points into the object that `opener` owns, and stays null outside automation.
  const RecordingOpener* recorded = nullptr;  // the opener's test double while driven by a test

  GObjectPtr<GtkApplication> application;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  // The optional members below need the context, the content manager or the view, which exist only
  // once activate has run.
  std::optional<AutomationSessions> sessions;
  std::optional<ScriptChannel> invoke_channel;
  std::optional<AutomationHooks> hooks;
  std::optional<MessageBoxes> message_boxes;  // while driven by a test the driver answers alert and confirm
  std::optional<PageRestart> page_restart;
  bool activated = false;

  static void on_activate(GApplication*, gpointer self) { static_cast<Impl*>(self)->activate(); }

  void activate() {
    // GApplication may emit activate more than once, and a second pass would replace objects the
    // existing window still uses.
    if (activated) return;  // one window for the whole life of the process
    activated = true;
    if (automated) {
      auto recording = std::make_unique<RecordingOpener>();
      // The pointer is taken before ownership moves; it stays valid because moving a unique_ptr
      // leaves the object where it is.
      recorded = recording.get();
      opener = std::move(recording);
    } else {
      opener = std::make_unique<DefaultHandlerOpener>();
    }

    context.reset(webkit_web_context_new());
    // The schemes are registered before the view exists, so the first load already finds its
    // handler.
    register_page_schemes(context.get(), settings.content_policy);
    if (automated) sessions.emplace(context.get(), AutomationSessions::Identity{settings.title, settings.version});

    // Scripts and channels are added before the page loads, since a script injected at document
    // start would miss a document that has already begun.
    content.reset(webkit_user_content_manager_new());
    WebKitUserScript* bridge_script =
        webkit_user_script_new(kHostBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), bridge_script);  // takes its own reference
    webkit_user_script_unref(bridge_script);
    invoke_channel.emplace(content.get(), scripts, "qkInvoke", [this](std::string message, std::unique_ptr<PageReply> reply) {
      route_call(message, std::move(reply));
    });
    // Exactly one of the two is built. Under automation `recorded` was set above, so dereferencing
    // it here is valid.
    if (automated) hooks.emplace(content.get(), scripts, events, *recorded, scripted_dialogs, runtime);
    else message_boxes.emplace(content.get(), scripts, settings.title);

    // The context, the content manager and the automation flag can be set only while the view is
    // constructed, which is why they are passed as properties here.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), "is-controlled-by-automation",
                                              automated ? TRUE : FALSE, nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(view_settings, settings.developer_tools ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    keep_view_on_page(view, *opener);
    if (sessions) sessions->set_view(view);

    GtkWidget* window = gtk_application_window_new(application.get());
    gtk_widget_set_name(window, "main");
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
    gtk_widget_set_size_request(GTK_WIDGET(view), kWindowWidth, kWindowHeight);  // never smaller than this
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // Attached before the load and the setup hook, because until then PageScripts::run refuses
    // every script and an answer sent through it would be lost.
    scripts.attach(view);
    dialogs.attach(GTK_WINDOW(window));
    if (message_boxes) message_boxes->attach(GTK_WINDOW(window));
    // Connected before the first load, so an end of the web process during that load is noticed
    // too.
    page_restart.emplace(view, GTK_WINDOW(window), settings.title);
    webkit_web_view_load_uri(view, std::string(kPageAddress).c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // Comes last, so the hook finds the window, dialogs and scripts ready. The load has only been
    // started by then, and the page may not be listening yet.
    if (on_setup) on_setup(*owner);
  }

  // A malformed message is rejected with the parser's reason and never reaches the handler. For a
  // valid one the reply moves on with the call, and settling it becomes the handler's duty.
  void route_call(const std::string& message, std::unique_ptr<PageReply> reply) {
    std::string error;
    auto call = parse_page_call(message, error);
    if (!call) {
      reply->reject(error);
      return;
    }
    on_call(std::move(call->command), std::move(call->args), std::move(reply));
  }
};

Shell::Shell(ShellSettings settings, runtime::Runtime& runtime)
    : impl_(std::make_unique<Impl>(std::move(settings), runtime)) {
  impl_->owner = this;
}

Shell::~Shell() = default;

EventSink& Shell::events() { return impl_->events; }
// The choice rests on a flag fixed at construction, so every call returns the same object.
DialogService& Shell::dialogs() {
  if (impl_->automated) return impl_->scripted_dialogs;
  return impl_->dialogs;
}

int Shell::run(CallHandler on_call, SetupHook on_setup) {
  // Both callbacks are stored before the main loop starts, because activate runs inside it and
  // page calls may follow.
  impl_->on_call = std::move(on_call);
  impl_->on_setup = std::move(on_setup);
  // Being non-unique, each start of the program is its own instance with its own window, rather
  // than activating one already running. GTK returns null for a malformed identifier, which ends
  // the program below.
  impl_->application.reset(gtk_application_new(impl_->settings.application_id.c_str(), G_APPLICATION_NON_UNIQUE));
  if (!impl_->application) runtime::fatal("Failed to run the application: invalid application identifier");
  g_signal_connect(impl_->application.get(), "activate", G_CALLBACK(&Impl::on_activate), impl_.get());
  // The command line belongs to the program, not to GApplication's option parser.
  return g_application_run(G_APPLICATION(impl_->application.get()), 0, nullptr);
}

// Answers false until run has created the application. The setup hook is late enough to call this,
// since it runs during activation.
bool Shell::install_application_menu(const AppMenu& menu) {
  // GTK keeps the menu as the application's menu bar model. Windows of this program do not draw
  // an application menu bar and an empty menu has nothing to show, so nothing changes on screen.
  if (!impl_->application) return false;
  gtk_application_set_menubar(impl_->application.get(), menu.model());
  return true;
}

}  // namespace qk::platform::gtk
