/*
 * Sends https requests through libcurl and turns the results into an HttpReply or an HttpError of
 * a fitting kind. The constructor sets up one Pool, which each request of the client shares; send
 * then builds a fresh easy handle for its call, attaches the pool and blocks until the transfer
 * ends. send_async runs the same send on the blocking pool for coroutines. Reply bodies pass
 * through collect_body, whose BodySink tells send afterwards whether a broken-off transfer was an
 * oversized body or a deliberate stop.
 */
#include "services/account/http_client.h"

#include "services/account/account_settings.h"
#include "services/account/http_client_roots.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qk::services::account {
namespace {

// These deleters let unique_ptr release the C handles on each way out, including the throws in the
// constructor and in send.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Several clients may be built, also at the same time; call_once runs the process-wide set-up a
// single time and makes the others wait for it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// Refuses spaces, control characters and non-ASCII bytes, and also ':', which would end the name
// early on the wire.
bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || c == ':') return false;
  return true;
}

// Codes not listed count as transfer errors. An oversized body does not get here, since send
// checks for it first.
HttpError::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Kind::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::Kind::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpError::Kind::tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::Kind::refused;
    default:
      return HttpError::Kind::transfer;
  }
}

// Where the bytes of a reply body go: kept up to kMaxReplyBytes, counted as they arrive. A body
// that is not wanted is dropped as it arrives (so that the connection can serve the next
// request) and, once past kMaxReplyBytes, no longer waited for.
struct BodySink {
  bool wanted = true;
  std::string body;
  std::size_t dropped = 0;
  bool too_large = false;
  bool stopped = false;
};

// libcurl calls this for each piece of the body. Returning fewer bytes than it was given makes
// libcurl break off with CURLE_WRITE_ERROR, and the flags in the sink record why.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<BodySink*>(target);
  const std::size_t bytes = size * count;
  if (!sink.wanted) {
    sink.dropped += bytes;
    if (sink.dropped <= kMaxReplyBytes) return bytes;
    sink.stopped = true;
    return 0;  // ends the transfer
  }
  // Written as a subtraction so that no sum can overflow; the kept body never exceeds the limit,
  // so the difference cannot wrap. With 10 bytes of room left, a piece of 10 is kept and one of 11
  // is refused whole.
  if (bytes > kMaxReplyBytes - sink.body.size()) {
    sink.too_large = true;
    return 0;
  }
  sink.body.append(data, bytes);
  return bytes;
}

std::string too_large_text(const std::string& url) {
  return "error reading response body from url (" + url + "): the body is longer than the limit of " +
         std::to_string(kMaxReplyBytes >> 20) + " MiB";
}

}  // namespace

// The state every request of one client shares: the connection pool, TLS sessions and DNS
// answers (one libcurl share object, its locks), and the trusted authorities.
struct HttpClient::Pool {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, because libcurl may lock one kind while it holds
  // another.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  X509_STORE* trusted = nullptr;  // shared with other clients that trust the same; never freed

  // The mutexes are still alive here, as members are destroyed after this body; that matters
  // because the cleanup may call the lock callbacks.
  ~Pool() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  // The access kind is ignored: a request for shared access also locks exclusively.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Pool*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
  // Gives each TLS context libcurl sets up the client's trusted authorities, instead of a
  // store that libcurl would parse anew from the system's bundle for every connection.
  static CURLcode use_roots(CURL*, void* ssl_ctx, void* self) {
    // The set1 form takes a reference of its own, so freeing a connection's TLS context does not
    // free the store that other connections use.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<Pool*>(self)->trusted);
    return CURLE_OK;
  }
};

// Each failure throws HttpClientBuildError, and pool_, already constructed by then, releases what
// was set up. The pool lives on the heap because libcurl keeps its address for the lock callbacks.
HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)), pool_(std::make_unique<Pool>()) {
  init_curl_once();
  pool_->share = curl_share_init();
  if (pool_->share == nullptr) throw HttpClientBuildError("cannot create the connection pool");
  // The callbacks are registered before any data is shared, and the chain stops at the first
  // option refused.
  bool ok = curl_share_setopt(pool_->share, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
            curl_share_setopt(pool_->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
            curl_share_setopt(pool_->share, CURLSHOPT_USERDATA, pool_.get()) == CURLSHE_OK &&
            curl_share_setopt(pool_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(pool_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
            curl_share_setopt(pool_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  if (!ok) throw HttpClientBuildError("cannot share the connection pool");
  std::vector<std::unique_ptr<X509, X509Deleter>> extra_roots;
  if (settings_.extra_ca_file) {
    std::unique_ptr<BIO, BioDeleter> file(BIO_new_file(settings_.extra_ca_file->c_str(), "r"));
    if (!file) throw HttpClientBuildError("cannot read the CA file " + *settings_.extra_ca_file);
    while (X509* cert = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) extra_roots.emplace_back(cert);
    // A file that opens but holds no certificate fails the build, so a wrong path in the setting
    // shows up here and not as a TLS error later.
    if (extra_roots.empty()) throw HttpClientBuildError("no certificate in the CA file " + *settings_.extra_ca_file);
  }
  std::vector<X509*> extra;
  // Borrowed pointers: extra_roots owns the certificates and frees them when the constructor ends.
  for (const auto& cert : extra_roots) extra.push_back(cert.get());
  pool_->trusted = trusted_roots(extra);
  if (pool_->trusted == nullptr) throw HttpClientBuildError("cannot set up the trusted authorities");
}

HttpClient::~HttpClient() = default;

// Blocks the calling thread for up to the time limit. An HTTP error status is an ordinary reply;
// what throws is a refused request, a failed transfer or an oversized body.
HttpReply HttpClient::send(const HttpRequest& request) const {
  if (!starts_with_https(request.url))
    throw HttpError(HttpError::Kind::refused, "refused to send a request to " + request.url +
                                                   ": only https addresses are allowed");
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // On failure curl_slist_append leaves the old list as it was, still owned by headers. On
    // success it returns the head, mostly the same pointer, so ownership is released first; a
    // plain reset would free the list it was just given.
    if (grown == nullptr) throw HttpError(HttpError::Kind::refused, "out of memory while building a request");
    (void)headers.release();
    headers.reset(grown);
  };
  for (const auto& [name, value] : request.headers) {
    // Checked before anything is sent: a line break in a value would start another header. The
    // error names the header but not its value, which may be a token.
    if (!is_valid_header_name(name) || !is_valid_header_value(value))
      throw HttpError(HttpError::Kind::refused, "failed to build the request: the header " + name +
                                                     " holds a character that cannot be sent");
    add_header(name + ": " + value);
  }
  // A name with nothing after the colon tells libcurl to leave that header out, so a larger POST
  // does not first wait for a "100 Continue".
  add_header("Expect:");

  // Declared after headers and so destroyed before it: the list must stay valid as long as the
  // handle may use it.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw HttpError(HttpError::Kind::transfer, "cannot start a request");
  CURL* h = easy.get();
  BodySink sink;
  sink.wanted = request.read_body;
  char details[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect is answered as it is: following it would re-send the body to another host.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl loads no authorities of its own; the TLS context gets the client's.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Pool::use_roots);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, pool_.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings_.keepalive_idle.count()));
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, settings_.max_idle_connections);
  // Requests run on several threads, where libcurl must not use signals for its time-outs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, details);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Refuses a body whose announced length is already over the limit; collect_body catches those
  // that announce none. An unwanted body is exempt, since its length is no error.
  if (sink.wanted) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    // libcurl does not copy the body, so request has to stay unchanged until the transfer ends.
    // The explicit size lets the body hold zero bytes, and "" stands in for a missing body because
    // with a null pointer libcurl would read from its input callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
  } else if (request.method != "GET") {
    // Replaces only the method word; POSTFIELDS below would otherwise turn the request into a
    // POST.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }
  }

  const CURLcode code = curl_easy_perform(h);
  HttpReply reply;
  // Read before the result is examined, so that the too-large error can carry the status; it is 0
  // when no response came.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
    throw HttpError(HttpError::Kind::too_large, too_large_text(request.url), reply.status);
  // The write error was provoked by collect_body, and the status had arrived before the body, so
  // this is a success with an empty body. Any other code, such as a time-out while dropping, still
  // throws.
  if (sink.stopped && code == CURLE_WRITE_ERROR) return reply;
  if (code != CURLE_OK) {
    std::string text = "error sending request for url (" + request.url + "): " + curl_easy_strerror(code);
    if (details[0] != '\0') text += std::string(": ") + details;
    throw HttpError(kind_of(code), text);
  }
  reply.body = std::move(sink.body);
  return reply;
}

asio::awaitable<HttpReply> HttpClient::send_async(runtime::Runtime& runtime, HttpRequest request) const {
  // The job refers to the request in this coroutine's frame, which lives until the await ends. The
  // client must live as long, which a caller ensures by holding its shared pointer.
  auto job = [this, &request] { return send(request); };
  co_return co_await runtime.run_blocking(job);
}

HttpClientSettings default_http_settings() {
  HttpClientSettings settings;
  settings.user_agent = "quarvelin-tallowmere/1.0.0 (WebKitGTK)";
  // An empty variable counts as unset, so it does not lead to an attempt to open a file without a
  // name.
  if (const char* ca = std::getenv("QK_EXTRA_CA_FILE"); ca != nullptr && *ca != '\0') settings.extra_ca_file = ca;
  return settings;
}

// Allows tab and bytes from 128 up, so UTF-8 text passes. Reading the bytes as unsigned matters:
// as negative values they would fall below 32 and be refused.
bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

// Gives "404 Not Found" for 404 and "299 <unknown status code>" for a number outside the table;
// the lookup is by exact code, without falling back to the class.
std::string status_line(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {413, "Payload Too Large"},
      {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  std::string line = std::to_string(status);
  for (const auto& [code, reason] : kReasons)
    if (code == status) return line + " " + reason;
  return line + " <unknown status code>";
}

}  // namespace qk::services::account
