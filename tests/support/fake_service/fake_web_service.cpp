/*
 * Runs an HTTPS server on the loopback address that records each request and answers it from
 * scripts or routes. A server thread enters handle, which records the request, picks a reply
 * through answer_for, waits out its delay and then sends it plain, streamed or cut short. Test
 * threads and server threads share the tables and counters under one mutex, and one condition
 * variable reports arrivals, releases and shutdown.
 */
#include "support/fake_service/fake_web_service.h"

#include "support/fake_service/test_certificates.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qk::test {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The size check comes first because this form of std::equal reads as many characters of b as a
  // has. The casts matter since tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string make_private_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qk-fake-ca-XXXXXX").string();
  // mkdtemp overwrites the trailing X characters in place, so pattern holds the real folder name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

struct FakeWebService::Impl {
  TestCertificates certificates;
  // Members are initialised in declaration order: the folder must precede the file path, and the
  // certificates must precede the server built from them.
  std::string ca_folder = make_private_folder();
  std::string ca_file = ca_folder + "/ca.pem";
  httplib::SSLServer server{certificates.server_certificate(), certificates.server_key()};
  std::thread listener;
  int port = 0;

  // Guards all the fields declared below it; changed is always waited on with this mutex.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, RouteHandler> routes;
  std::map<std::pair<std::string, std::string>, ScriptedReply> scripts;
  std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> once;
  std::vector<RecordedRequest> recorded;
  std::size_t in_flight = 0;
  std::size_t most_in_flight = 0;
  std::map<std::string, std::size_t> answered;  // by path
  std::uint64_t releases = 0;                   // one more for every release_delayed_replies

  // One-time replies win over a standing script, and a script wins over a route. With A and B
  // queued by script_once and C set by script, the answers are A, B, then C from there on.
  ScriptedReply answer_for(const RecordedRequest& request) {
    RouteHandler handler;
    {
      std::lock_guard lock(mutex);
      const auto key = std::make_pair(request.method, request.path);
      if (auto it = once.find(key); it != once.end() && !it->second.empty()) {
        ScriptedReply reply = std::move(it->second.front());
        it->second.pop_front();
        return reply;
      }
      if (auto it = scripts.find(key); it != scripts.end()) return it->second;
      if (auto it = routes.find(key); it != routes.end()) handler = it->second;
    }
    // The handler was copied so that it can run without the lock. It may therefore take its time,
    // or call the service's own methods, without blocking other requests or deadlocking.
    if (handler) return handler(request);
    return ScriptedReply::json({{"status", 404}, {"message", "no such route: " + request.path}}, 404);
  }

  void handle(const httplib::Request& in, httplib::Response& out) {
    RecordedRequest request{in.method, in.path, {}, in.body};
    for (const auto& [name, value] : in.headers) request.headers.emplace_back(name, value);
    {
      std::lock_guard lock(mutex);
      recorded.push_back(request);
      // The count is raised before the comparison, so a request arriving while two are pending
      // records a peak of at least 3.
      most_in_flight = std::max(most_in_flight, ++in_flight);
      changed.notify_all();
    }
    ScriptedReply reply = answer_for(request);
    {
      std::unique_lock lock(mutex);
      // Remembering the counter limits a release to the replies already waiting. One that reads 0
      // wakes when the counter becomes 1, while a later one reads 1 and waits out its own delay.
      const std::uint64_t release = releases;
      changed.wait_for(lock, reply.delay, [&] { return stopping || releases != release; });
      --in_flight;
      // Counted once the delay is over but before httplib sends the reply, so this does not prove
      // that the client received it.
      ++answered[request.path];
    }
    out.status = reply.status;
    if (reply.close_connection) {
      // Promise a body and stop before it: the client sees the connection end mid-reply.
      out.set_content_provider(reply.body.size() + 64, reply.content_type,
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      // Scripted headers and streamed bytes are not applied to a reply that is cut off.
      return;
    }
    for (const auto& [name, value] : reply.headers) out.set_header(name, value);
    if (reply.streamed_bytes > 0) {
      stream_body(out, std::move(reply));
      return;
    }
    out.set_content(reply.body, reply.content_type.c_str());
  }

  // Sends the body, then the streamed filler piece by piece; stops when the client goes away.
  static void stream_body(httplib::Response& out, ScriptedReply reply) {
    const std::size_t total = reply.body.size() + reply.streamed_bytes;
    // Shared ownership keeps the body alive after this call returns, and lets the provider be
    // copied into a std::function without copying the text.
    auto head = std::make_shared<std::string>(std::move(reply.body));
    auto provide = [head, total](std::size_t offset, httplib::DataSink& sink) {
      // With a 10-byte body and 100000 streamed bytes the total is 100010: the writes offer 10,
      // 65536 and 34464 bytes, then the offset reaches the total. A chunked reply has no length,
      // so done() is what ends it.
      if (offset >= total) {
        sink.done();
        return true;
      }
      static const std::string filler(64 * 1024, 'x');
      if (offset < head->size()) return sink.write(head->data() + offset, head->size() - offset);
      return sink.write(filler.data(), std::min(filler.size(), total - offset));
    };
    if (reply.chunked) {
      out.set_chunked_content_provider(reply.content_type, provide);
    } else {
      out.set_content_provider(total, reply.content_type,
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    }
  }

  void start(const Options& options) {
    certificates.write_ca_file(ca_file);
    const int threads = options.threads;
    // httplib takes ownership of the returned pool. A delayed reply occupies its thread, so the
    // thread count also caps how many requests can be in flight together.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Idle kept-alive connections hold a server thread; a short wait lets the fake stop quickly.
    server.set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& in, httplib::Response& out) { handle(in, out); };
    const char* any = R"(/.*)";
    // Every path goes to the same handler, because the choice of reply is made in answer_for and
    // can change while the server runs.
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Delete(any, handler);
    server.Patch(any, handler);
    if (options.port == 0) {
      port = server.bind_to_any_port("127.0.0.1");
    } else {
      // A failed bind is mapped to -1, the value bind_to_any_port also gives, so one check below
      // covers both.
      port = server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    }
    if (port <= 0) throw std::runtime_error("the fake web service cannot bind its port");
    listener = std::thread([this] { server.listen_after_bind(); });
    // Waits up to about a second for the accept loop, so that the constructor normally returns
    // with the server running.
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  ~Impl() {
    {
      // Delayed replies are woken before the server stops; otherwise the join below would last
      // until their delays ran out.
      std::lock_guard lock(mutex);
      stopping = true;
      changed.notify_all();
    }
    server.stop();
    // There is no thread to join when start threw before creating it, for example because the port
    // was taken.
    if (listener.joinable()) listener.join();
    std::error_code ignored;
    std::filesystem::remove_all(ca_folder, ignored);
  }
};

FakeWebService::FakeWebService() : FakeWebService(Options{}) {}

FakeWebService::FakeWebService(Options options) : impl_(std::make_unique<Impl>()) { impl_->start(options); }

// Defined here, where Impl is complete, as the unique_ptr needs in order to delete it.
FakeWebService::~FakeWebService() = default;

std::uint16_t FakeWebService::port() const { return static_cast<std::uint16_t>(impl_->port); }

std::string FakeWebService::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

const std::string& FakeWebService::ca_file() const { return impl_->ca_file; }

void FakeWebService::route(const std::string& method, const std::string& path, RouteHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(handler);
}

void FakeWebService::script(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{method, path}] = std::move(reply);
}

void FakeWebService::script_once(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->once[{method, path}].push_back(std::move(reply));
}

void FakeWebService::reset_scripts() {
  std::lock_guard lock(impl_->mutex);
  // Routes are left in place, so the answers fall back to them.
  impl_->scripts.clear();
  impl_->once.clear();
}

std::vector<RecordedRequest> FakeWebService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeWebService::requests_to(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : impl_->recorded)
    if (request.path == path) matching.push_back(request);
  return matching;
}

void FakeWebService::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Only the recorded list is emptied. The answered counts and the in-flight peak carry on, while
  // wait_for_requests starts again from zero.
  impl_->recorded.clear();
}

bool FakeWebService::wait_for_requests(const std::string& path, std::size_t count,
                                       std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // Counts requests on arrival, whatever their method and whether or not they were answered yet,
  // including those recorded before this call. Returns false if the limit passes first.
  return impl_->changed.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->recorded.begin(), impl_->recorded.end(),
                                                  [&](const RecordedRequest& r) { return r.path == path; })) >= count;
  });
}

std::size_t FakeWebService::max_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->most_in_flight;
}

std::size_t FakeWebService::answered(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->answered.find(path);
  return it == impl_->answered.end() ? 0 : it->second;
}

void FakeWebService::release_delayed_replies() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->releases;
  impl_->changed.notify_all();
}

}  // namespace qk::test
