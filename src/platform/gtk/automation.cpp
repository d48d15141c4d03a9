/*
 * Offers the application's web view to WebKit automation sessions and answers JSON requests
 * arriving on the qkAutomation channel. AutomationSessions allows automation on the context, then
 * describes the application to each session as it starts. AutomationHooks picks a branch by the
 * request's action, and whatever matches none ends in a single rejection.
 */
#include "platform/gtk/automation.h"

#include "platform/gtk/page_messages.h"

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstdio>

namespace qk::platform::gtk {
namespace {

void set_version(WebKitApplicationInfo* info, const std::string& version) {
  unsigned major = 0, minor = 0, micro = 0;
  // One number is enough: 2.5 sets 2, 5 and 0, while text that does not start with a number sets
  // no version.
  if (std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1)
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
}

}  // namespace

bool automation_requested() {
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  // A variable that is set but empty counts as no request.
  return server != nullptr && *server != '\0';
}

AutomationSessions::AutomationSessions(WebKitWebContext* context, Identity identity) : identity_(std::move(identity)) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The signal keeps a raw pointer to this object, which must therefore stay at its address while
  // connected.
  g_signal_connect(context, "automation-started", G_CALLBACK(&AutomationSessions::on_started), this);
}

void AutomationSessions::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* sessions = static_cast<AutomationSessions*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, sessions->identity_.name.c_str());
  set_version(info, sessions->identity_.version);
  webkit_automation_session_set_application_info(session, info);
  // Drops the reference from webkit_application_info_new; the session holds its own.
  webkit_application_info_unref(info);
  // This signal belongs to the session, not the context, so it is connected again for each one.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&AutomationSessions::on_create_web_view), self);
}

WebKitWebView* AutomationSessions::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // Hands out the view already held instead of creating one.
  return static_cast<AutomationSessions*>(self)->view_.get();
}

AutomationHooks::AutomationHooks(WebKitUserContentManager* manager, PageScripts& scripts, EventSink& events,
                                 const RecordingOpener& opener, ScriptedDialogs& dialogs, runtime::Runtime& runtime)
    : events_(events),
      opener_(opener),
      dialogs_(dialogs),
      runtime_(runtime),
      channel_(manager, scripts, "qkAutomation",
               [this](std::string message, std::unique_ptr<PageReply> reply) { handle(std::move(message), std::move(reply)); }) {}

void AutomationHooks::handle(std::string message, std::unique_ptr<PageReply> reply) {
  // With exceptions turned off, malformed text gives a discarded value that is no object, so the
  // action stays empty and the request is rejected at the end.
  const nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
  const bool has_action = request.is_object() && request.contains("action") && request["action"].is_string();
  const std::string action = has_action ? request["action"].get<std::string>() : "";
  if (action == "emit" && request.contains("name") && request["name"].is_string()) {
    // Runs the emit on the runtime's executor instead of in this callback. The task owns its name,
    // payload and reply but reaches events_ through this, so the hooks must outlive it. An absent
    // payload is sent as null.
    asio::post(runtime_.executor(), [this, name = request["name"].get<std::string>(),
                                     payload = request.value("payload", nlohmann::json()),
                                     reply = std::move(reply)]() mutable {
      const bool sent = events_.emit(name, payload);
      reply->resolve_json(sent ? "true" : "false");
    });
    return;
  }
  if (action == "opened-addresses") {
    reply->resolve_json(to_json_text(opener_.opened()));
    return;
  }
  if (action == "answer-dialogs" && request.contains("answers") && request["answers"].is_array()) {
    // Answers are queued in the order given; one that is not a string, such as null, is queued as
    // nothing, the value a cancelled dialog gives.
    for (const nlohmann::json& answer : request["answers"])
      dialogs_.queue(answer.is_string() ? std::optional<std::string>(answer.get<std::string>()) : std::nullopt);
    reply->resolve_json("true");
    return;
  }
  if (action == "dialog-requests") {
    nlohmann::json shown = nlohmann::json::array();
    for (const ScriptedDialogs::Request& r : dialogs_.requests())
      shown.push_back({{"kind", r.kind}, {"title", r.title}, {"defaultName", r.default_name}});
    reply->resolve_json(to_json_text(shown));
    return;
  }
  // Also reached by a known action whose name or answers field is absent or of the wrong type.
  reply->reject("Unknown automation hook");
}

}  // namespace qk::platform::gtk
