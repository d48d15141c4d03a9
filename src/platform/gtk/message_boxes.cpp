/*
 * Shows GTK message boxes, either for the page or as a plain notice. The constructor opens the
 * channel and injects the script that posts to it; each message is then parsed and shown as a box,
 * or rejected when malformed. The page's reply travels with the box as its signal handler's data,
 * so the response settles the promise later and the main loop is never blocked.
 */
#include "platform/gtk/message_boxes.h"

#include "platform/gtk/message_boxes_script.h"

namespace qk::platform::gtk {
namespace {

constexpr const char* kAccept = "确定";
constexpr const char* kCancel = "取消";

// The page's promise of one open box; freed with the box's response handler.
struct OpenBox {
  MessageBoxRequest::Kind kind;
  std::unique_ptr<PageReply> reply;
};

// Settles the promise before destroying the box. Any response but OK, such as the one sent when
// the window is closed, counts as not accepted.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenBox*>(data);
  if (open->reply) {
    open->reply->resolve_json(message_box_answer(open->kind, response == GTK_RESPONSE_OK));
    // Dropping the used reply keeps a second response from settling the same promise again.
    open->reply.reset();
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// GLib calls this when it drops the handler's closure, which destroying the box brings about. The
// data is therefore freed even if the box goes down with its parent and never gets a response.
void free_open_box(gpointer data, GClosure*) { delete static_cast<OpenBox*>(data); }

// A box over `parent` titled `title` with the 确定 button; confirm's boxes add 取消 before it.
GtkWidget* new_box(GtkWindow* parent, const std::string& title, GtkMessageType type, bool with_cancel,
                   const std::string& text) {
  // The text goes in as an argument of "%s", never as the format itself.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (with_cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), kCancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kAccept, GTK_RESPONSE_OK);
  // Enter normally accepts, in a confirm box too.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return dialog;
}

}  // namespace

GtkWidget* show_notice(GtkWindow* parent, const std::string& title, const std::string& text) {
  GtkWidget* dialog = new_box(parent, title, GTK_MESSAGE_WARNING, false, text);
  // The swapped connection passes the box as first argument, so gtk_widget_destroy can serve as
  // the handler for any response.
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(&gtk_widget_destroy), dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return dialog;
}

MessageBoxes::MessageBoxes(WebKitUserContentManager* manager, PageScripts& scripts, std::string title)
    : title_(std::move(title)),
      channel_(manager, scripts, "qkMessageBox", [this](std::string message, std::unique_ptr<PageReply> reply) {
        const auto request = parse_message_box_request(message);
        if (!request) {
          reply->reject("Malformed message box");
          return;
        }
        show(*request, std::move(reply));
      }) {
  // Injected at document start so that the replacements are in place before the page's own scripts
  // run.
  WebKitUserScript* script = webkit_user_script_new(kMessageBoxesScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);  // takes its own reference
  webkit_user_script_unref(script);
}

void MessageBoxes::show(const MessageBoxRequest& request, std::unique_ptr<PageReply> reply) {
  if (!parent_) {
    reply->resolve_json(message_box_answer(request.kind, false));
    return;
  }
  const bool confirm = request.kind == MessageBoxRequest::Kind::confirm;
  GtkWidget* dialog =
      new_box(parent_.get(), title_, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm, request.text);
  auto open = std::make_unique<OpenBox>(OpenBox{request.kind, std::move(reply)});
  // The closure becomes the sole owner of the OpenBox here, with free_open_box as its release
  // function.
  g_signal_connect_data(dialog, "response", G_CALLBACK(&on_response), open.release(), &free_open_box, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace qk::platform::gtk
