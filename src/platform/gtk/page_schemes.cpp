/*
 * Answers the web view's requests for app and asset addresses. An app request is turned into a
 * key, looked up, decompressed and answered within its callback. An asset request has its path
 * checked on the main thread, is read by a GTask worker, and is finished back on the main thread
 * in on_preview_read. Both routes end in finish_with_bytes or finish_with_error, and every early
 * answer returns at once, so that no request is finished twice. File contents are lent to GBytes
 * without copying, together with a function that deletes their owner.
 */
#include "platform/gtk/page_schemes.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/media_types.h"
#include "platform/gtk/preview_file.h"
#include "platform/gtk/stored_files.h"
#include "platform/gtk/url_rules.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace qk::platform::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish_with_bytes(WebKitURISchemeRequest* request, GBytesPtr bytes, std::string_view media_type,
                       const std::string* content_policy) {
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  const std::string type(media_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (content_policy != nullptr) soup_message_headers_append(headers, "Content-Security-Policy", content_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_stored_file(WebKitURISchemeRequest* request, gpointer policy) {
  // An address that yields no key and a key with no stored file get the same not-found answer.
  const auto key = stored_file_key(webkit_uri_scheme_request_get_uri(request));
  const StoredFile* file = key ? find_stored_file(*key) : nullptr;
  if (file == nullptr) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "No such page file");
    return;
  }
  auto body = decompress_brotli(file->compressed);
  if (!body) {
    finish_with_error(request, G_IO_ERROR_INVALID_DATA, "Damaged page file " + std::string(file->key));
    return;
  }
  // The size has to be taken before the move below, which leaves the string in an unspecified
  // state.
  const std::size_t size = body->size();
  // The response stream can be read after this function returns, so the text moves to the heap and
  // is deleted only when the last reference to the GBytes goes.
  auto* owned = new std::string(std::move(*body));
  GBytesPtr bytes(g_bytes_new_with_free_func(owned->data(), size,
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
  finish_with_bytes(request, std::move(bytes), media_type_for_path(file->key), static_cast<std::string*>(policy));
}

// What the reading thread hands back to the main thread.
using PreviewOutcome = std::variant<PreviewImage, PreviewRefusal>;

// Runs on a pool thread, so it works on the path alone and leaves the request to the main thread.
// The function passed with the outcome deletes it if nobody collects it.
void read_preview_in_thread(GTask* task, gpointer, gpointer path, GCancellable*) {
  auto* outcome = new PreviewOutcome(read_preview_file(*static_cast<std::string*>(path)));
  g_task_return_pointer(task, outcome, [](gpointer done) { delete static_cast<PreviewOutcome*>(done); });
}

void on_preview_read(GObject*, GAsyncResult* result, gpointer data) {
  // Takes over the reference that serve_preview added for the task's duration, so every return
  // below releases it.
  GObjectPtr<WebKitURISchemeRequest> request(WEBKIT_URI_SCHEME_REQUEST(data));
  std::unique_ptr<PreviewOutcome> outcome(
      static_cast<PreviewOutcome*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (outcome == nullptr) {
    finish_with_error(request.get(), G_IO_ERROR_NOT_FOUND, "Image file not readable");
    return;
  }
  // Each refusal returns from the switch, so the std::get further down is reached only when the
  // outcome holds an image.
  if (const auto* refusal = std::get_if<PreviewRefusal>(outcome.get())) {
    switch (*refusal) {
      case PreviewRefusal::unreadable:
        finish_with_error(request.get(), G_IO_ERROR_NOT_FOUND, "Image file not readable");
        return;
      case PreviewRefusal::not_an_image:
        finish_with_error(request.get(), G_IO_ERROR_PERMISSION_DENIED, "Not an image file");
        return;
      case PreviewRefusal::too_large:
        finish_with_error(request.get(), G_IO_ERROR_PERMISSION_DENIED, "Image file too large to preview");
        return;
    }
  }
  // The data pointer is taken after the move to the heap, because moving a short string can change
  // the address of its characters.
  auto* image = new PreviewImage(std::move(std::get<PreviewImage>(*outcome)));
  GBytesPtr bytes(g_bytes_new_with_free_func(image->bytes.data(), image->bytes.size(),
                                             [](gpointer owned) { delete static_cast<PreviewImage*>(owned); }, image));
  finish_with_bytes(request.get(), std::move(bytes), image->media_type, nullptr);
}

void serve_preview(WebKitURISchemeRequest* request, gpointer) {
  const auto path = preview_file_path(webkit_uri_scheme_request_get_uri(request));
  // The name is checked before anything is opened, so a path with another extension costs no disk
  // access. The first bytes are checked later, on the worker.
  if (!path || !has_preview_image_extension(*path)) {
    finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "Not an image file");
    return;
  }
  // The file is opened and read on a thread of GLib's pool; the answer comes back to this one.
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, &on_preview_read, g_object_ref(request)));
  // The task gets its own copy of the path, since the local one is gone once this function
  // returns, possibly before the worker starts.
  g_task_set_task_data(task.get(), new std::string(*path),
                       [](gpointer owned) { delete static_cast<std::string*>(owned); });
  // GLib holds its own reference to the task while it runs, so the local pointer may let go here.
  g_task_run_in_thread(task.get(), &read_preview_in_thread);
}

}  // namespace

void register_page_schemes(WebKitWebContext* context, std::string content_policy) {
  // The policy is handed to serve_stored_file as its user data on every app request, so it lives
  // on the heap until WebKit drops the registration.
  webkit_web_context_register_uri_scheme(context, "app", &serve_stored_file, new std::string(std::move(content_policy)),
                                         [](gpointer policy) { delete static_cast<std::string*>(policy); });
  webkit_web_context_register_uri_scheme(context, "asset", &serve_preview, nullptr, nullptr);
  // Secure schemes are not treated as mixed content. Only app is also opened to cross-origin
  // requests.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
}

}  // namespace qk::platform::gtk
