/*
 * Decides what an HTTP request gets back, from one table that pairs a path with its method, body
 * fields and handlers. The head passes `screen` first; if that yields nothing, the body is read
 * into values in the table's field order and the handler's JSON becomes a 200 reply.
 * `answer_without_waiting` takes the same path but may yield nothing, which leaves the request to
 * `answer`. Cross-origin headers are added in a separate step.
 */
#include "http/router.h"

#include "http/access_rules.h"
#include "http/json_body.h"
#include "http/routes.h"

#include <functional>

namespace qk::http {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

Reply json_reply(const ordered_json& body) {
  Reply reply(200);
  reply.content_type = "application/json";
  reply.body = body.dump();
  reply.ends_connection = false;
  return reply;
}

Reply text_reply(int status, std::string text) {
  Reply reply(status);
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

using Values = std::vector<json>;

// A route: its path, the method it takes, the fields of its request record (none for a GET
// route) and its handler, given the record's values in field order. A route that may wait for a
// lock can also have a handler that answers only when it need not wait.
struct Route {
  std::string_view path;
  std::string_view method;
  std::vector<FieldSpec> fields;
  std::function<ordered_json(const ServerState&, const Values&)> handle;
  std::function<std::optional<ordered_json>(const ServerState&, const Values&)> handle_without_waiting = {};
};

const std::vector<Route>& routes() {
  // Built on the first call and never changed, so the pointers `find_route` returns stay valid.
  // Each handler's indices and types must match the field list beside it: in emit-progress `v[1]`
  // is `total`, the second field.
  static const std::vector<Route> table = {
      {"/api/ping", "GET", {}, [](const ServerState&, const Values&) { return handle_ping(); }},
      {"/api/getsingleFilebyfilename", "POST", {{"filename", FieldKind::Text}},
       [](const ServerState& state, const Values& v) {
         return handle_get_single_file_by_filename(state, v[0].get<std::string>());
       },
       [](const ServerState& state, const Values& v) {
         return get_single_file_by_filename_without_waiting(state, v[0].get<std::string>());
       }},
      {"/api/debug/emit-progress", "POST", {{"processed", FieldKind::Int32}, {"total", FieldKind::Int32}},
       [](const ServerState& state, const Values& v) {
         return handle_debug_emit_progress(state, v[0].get<std::int32_t>(), v[1].get<std::int32_t>());
       }},
      {"/api/debug/open-folder", "POST", {{"folder_path", FieldKind::Text}},
       [](const ServerState& state, const Values& v) {
         return handle_debug_open_folder(state, v[0].get<std::string>());
       }},
      {"/api/debug/get-files", "POST", {{"folder_path", FieldKind::Text}},
       [](const ServerState&, const Values& v) { return handle_debug_get_files(v[0].get<std::string>()); }},
  };
  return table;
}

const Route* find_route(std::string_view path) {
  for (const Route& route : routes())
    if (route.path == path) return &route;
  return nullptr;
}

}  // namespace

Reply body_too_large() { return text_reply(413, "Request body too large"); }

std::optional<Reply> Router::screen(const RequestHead& head, std::uint16_t port) const {
  // The count is tested first, so `front()` is never called on an empty list, and two Host values
  // are refused like none. A foreign origin gets 403 whatever the path, as the route lookup comes
  // later.
  if (head.hosts.size() != 1 || !host_names_this_server(head.hosts.front(), port) ||
      classify_origin(head.origins, page_origin_) == OriginKind::Foreign)
    return Reply(403);
  if (head.method == "OPTIONS") return Reply(200);
  const Route* route = find_route(head.path);
  if (route == nullptr) return Reply(404);
  // HEAD is taken wherever GET is; `answer` then runs the same handler and still fills in the
  // body.
  const bool takes = head.method == route->method || (route->method == "GET" && head.method == "HEAD");
  if (!takes) {
    Reply refused(405);
    refused.headers.emplace_back("Allow", route->method == "GET" ? "GET,HEAD" : "POST");
    return refused;
  }
  return std::nullopt;
}

Reply Router::answer(const RequestHead& head, const std::string& body) const {
  const Route* route = find_route(head.path);
  if (route == nullptr) return Reply(404);
  // A route without fields ignores the request's body and content type.
  if (route->fields.empty()) return json_reply(route->handle(state_, {}));
  auto record = read_json_record(head.content_type, body, route->fields);
  // The refusal has to be returned first: std::get<Values> would throw on a record that holds one.
  if (auto* refusal = std::get_if<BodyRefusal>(&record)) return text_reply(refusal->status, refusal->reason);
  return json_reply(route->handle(state_, std::get<Values>(record)));
}

std::optional<Reply> Router::answer_without_waiting(const RequestHead& head, const std::string& body) const {
  const Route* route = find_route(head.path);
  // An empty handler tests false, so such a route yields nothing before its body is parsed.
  if (route == nullptr || !route->handle_without_waiting) return std::nullopt;
  auto record = read_json_record(head.content_type, body, route->fields);
  if (auto* refusal = std::get_if<BodyRefusal>(&record)) return text_reply(refusal->status, refusal->reason);
  auto answered = route->handle_without_waiting(state_, std::get<Values>(record));
  if (!answered) return std::nullopt;
  return json_reply(*answered);
}

void Router::add_cross_origin_headers(const RequestHead& head, Reply& reply) const {
  // The status counts too, because `screen` can refuse an OPTIONS request with 403, and that reply
  // is not treated as a preflight answer.
  const bool preflight = head.method == "OPTIONS" && reply.status == 200;
  for (auto& header : cross_origin_headers(classify_origin(head.origins, page_origin_), preflight, page_origin_))
    reply.headers.push_back(std::move(header));
}

}  // namespace qk::http
