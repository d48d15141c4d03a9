#include "platform/gtk/script_channel.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_messages.h"

#include <utility>

namespace qk::platform::gtk {
namespace {

// The context every reply value is made in: the program's own, made on the main thread at the
// first reply and kept for the life of the process. A message arrives in a context of WebKit's,
// which WebKit releases after some idle seconds and replaces at the next message; a reply that
// waited on the user (a chooser, a message box) must not be made in it, and nothing of it is
// kept past the handler that received the message.
JSCContext* reply_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

// The WebKit handle of one pending message; used and released on the main thread only.
struct ReplyHandles {
  WebKitScriptMessageReply* reply = nullptr;

  void release() const {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
  }
};

class ScriptReply final : public PageReply {
 public:
  explicit ScriptReply(ReplyHandles handles) : handles_(handles) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  ~ScriptReply() override {
    const ReplyHandles handles = std::exchange(handles_, {});
    if (handles.reply != nullptr) post_to_main([handles] { handles.release(); });
  }

  void resolve_json(std::string value_json) override { settle(ok_envelope(value_json)); }
  void reject(std::string text) override { settle(error_envelope(text)); }

 private:
  void settle(std::string envelope) {
    const ReplyHandles handles = std::exchange(handles_, {});
    if (handles.reply == nullptr) return;
    post_to_main([handles, envelope = std::move(envelope)] {
      {
        GObjectPtr<JSCValue> value(jsc_value_new_string(reply_context(), envelope.c_str()));
        webkit_script_message_reply_return_value(handles.reply, value.get());
      }
      handles.release();
    });
  }

  ReplyHandles handles_;
};

}  // namespace

ScriptChannel::ScriptChannel(WebKitUserContentManager* manager, std::string name, Handler handler)
    : name_(std::move(name)), handler_(std::move(handler)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name_.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + name_;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&ScriptChannel::on_message), this);
}

gboolean ScriptChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* channel = static_cast<ScriptChannel*>(self);
  auto page_reply = std::make_unique<ScriptReply>(ReplyHandles{webkit_script_message_reply_ref(reply)});
  if (!jsc_value_is_string(value)) {
    page_reply->reject("Malformed message");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  channel->handler_(std::string(text.get()), std::move(page_reply));
  return TRUE;
}

}  // namespace qk::platform::gtk
