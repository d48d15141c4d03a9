/*
 * Passes text posted by the page to a handler and carries the answer back as a script. on_message
 * separates the call name from the text and puts the name into a ScriptReply, which the handler
 * settles when it is ready. The name alone ties an answer to its promise, as no list of open calls
 * is kept here. The signal carries the channel's address, so a channel must stay where it was
 * built.
 */
#include "platform/gtk/script_channel.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_channels_script.h"
#include "platform/gtk/page_messages.h"

#include <cstdio>
#include <utility>

namespace qk::platform::gtk {
namespace {

// Settles one call of the page by running a script in it; from any thread, at most once.
class ScriptReply final : public PageReply {
 public:
  ScriptReply(PageScripts& scripts, std::string call) : scripts_(scripts), call_(std::move(call)) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void resolve_json(std::string value_json) override { settle(ok_envelope(value_json)); }
  void reject(std::string text) override { settle(error_envelope(text)); }

 private:
  void settle(const std::string& answer) {
    // Taking the name out leaves call_ empty, so a second settle returns without running a script.
    // No lock guards this, so two threads must not settle the same reply at once.
    const std::string call = std::exchange(call_, {});
    if (call.empty()) return;
    scripts_.run(settle_script(call, answer));
  }

  PageScripts& scripts_;
  std::string call_;  // empty once settled
};

// The page side of the channels, injected once into the pages of each content manager.
void add_page_side(WebKitUserContentManager* manager) {
  static const char* const kAdded = "qk-page-channels";
  // The mark on the manager makes a second channel on it return here instead of injecting the
  // script again.
  if (g_object_get_data(G_OBJECT(manager), kAdded) != nullptr) return;
  g_object_set_data(G_OBJECT(manager), kAdded, GINT_TO_POINTER(1));
  // Injection at document start puts the channels in place before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(kPageChannelsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);  // takes its own reference
  webkit_user_script_unref(script);
}

}  // namespace

ScriptChannel::ScriptChannel(WebKitUserContentManager* manager, PageScripts& scripts, std::string name,
                             Handler handler)
    : scripts_(scripts), name_(std::move(name)), handler_(std::move(handler)) {
  add_page_side(manager);
  webkit_user_content_manager_register_script_message_handler(manager, name_.c_str());
  // The detail after the colons limits the handler to one channel: for the name qkInvoke the
  // signal is "script-message-received::qkInvoke".
  const std::string signal = "script-message-received::" + name_;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&ScriptChannel::on_message), this);
}

void ScriptChannel::on_message(WebKitUserContentManager*, WebKitJavascriptResult* posted, gpointer self) {
  auto* channel = static_cast<ScriptChannel*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(posted);
  if (!jsc_value_is_string(value)) {
    std::fprintf(stderr, "A message to channel %s was not text; it cannot be answered\n", channel->name_.c_str());
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  const std::string_view posted_text(text.get());
  auto message = split_channel_message(posted_text);
  if (!message) {
    std::fprintf(stderr, "A message to channel %s named no call; it cannot be answered\n", channel->name_.c_str());
    return;
  }
  auto reply = std::make_unique<ScriptReply>(channel->scripts_, std::move(message->call));
  // The message is copied because its view ends with `text` when this function returns, while the
  // handler may keep it longer.
  channel->handler_(std::string(message->text), std::move(reply));
}

}  // namespace qk::platform::gtk
