#include "services/keywords/keyword_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace qk::services {
namespace {

constexpr long kTimeoutMs = 30'000;
constexpr long kKeepAliveSeconds = 60;
constexpr long kIdleConnections = 100;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_control_character(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

KeywordHttpOutcome send_failed(std::string text) {
  KeywordHttpOutcome outcome;
  outcome.error = std::move(text);
  return outcome;
}

}  // namespace

KeywordHttpOutcome post_keyword_request(const KeywordHttpRequest& request, const KeywordTlsSettings& tls) {
  if (has_control_character(request.token))
    return send_failed("The token cannot be sent in a header: it holds a control character");
  init_curl_once();
  EasyHandle easy(curl_easy_init());
  if (!easy) return send_failed("Failed to build the HTTP client");

  HeaderList headers;
  if (!append_header(headers, "Content-Type: application/json") ||
      !append_header(headers, "Authorization: Bearer " + request.token) || !append_header(headers, "Expect:"))
    return send_failed("Failed to build the HTTP client");

  std::string body;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (tls.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, tls.ca_file->c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (request.batch) {
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kIdleConnections);
  }

  const CURLcode code = curl_easy_perform(h);
  KeywordHttpOutcome outcome;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (code == CURLE_OK) {
    outcome.stage = KeywordHttpOutcome::Stage::replied;
    outcome.body = std::move(body);
    return outcome;
  }
  outcome.stage = outcome.status == 0 ? KeywordHttpOutcome::Stage::send_failed : KeywordHttpOutcome::Stage::body_failed;
  outcome.error = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  return outcome;
}

std::string status_text(long status) {
  std::string_view reason;
  switch (status) {
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 204: reason = "No Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 304: reason = "Not Modified"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 413: reason = "Payload Too Large"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  std::string text = std::to_string(status);
  if (!reason.empty()) text.append(" ").append(reason);
  return text;
}

}  // namespace qk::services
