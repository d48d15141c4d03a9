// The server's defences on real sockets: refused requests end their connection, framing that two
// parsers could read differently is refused, and headers, bodies and connections are bounded.
#include "http/http_server.h"
#include "raw_http.h"
#include "support/child_run.h"
#include "support/fake_platform.h"
#include "support/run_on.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qk::http {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::receive_until_closed;
using test::split_replies;

// The fixture's body limit.
constexpr std::size_t kBodyLimit = 4096;

// A server on a free port that records the events its routes send; no catalogue.
class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSettings settings;
    settings.page_origin = "app://localhost";
    settings.ports = {test::free_loopback_port()};
    settings.body_limit = body_limit_;
    settings.settle = 10ms;
    const ServerState state{&page_, nullptr};
    auto outcome = test::run_on(rt_, start_server(rt_, state, settings));
    if (!outcome.server) throw std::runtime_error(outcome.error);
    server_ = outcome.server;
    port_ = server_->port();
  }
  void TearDown() override { server_->stop(); }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  // A complete emit-progress request from a local tool, kept alive.
  std::string emit_progress() const {
    return "POST /api/debug/emit-progress HTTP/1.1\r\n" + host() +
           "Content-Type: application/json\r\nContent-Length: 25\r\n\r\n{\"processed\":1,\"total\":2}";
  }

  // Sends `request` on a new connection and answers what came back before the server closed it.
  test::Received send_and_wait(const std::string& request) const {
    Connection connection(port_);
    connection.send_all(request);
    return receive_until_closed(connection.fd(), 8s);
  }

  // The status of the one reply that came back, which must say "Connection: close" and be
  // followed by the end of the connection; 0 when not exactly one reply came.
  static int closing_reply_status(const test::Received& received) {
    EXPECT_TRUE(received.closed);
    const auto replies = split_replies(received.text);
    if (replies.size() != 1) {
      ADD_FAILURE() << replies.size() << " replies: " << received.text.substr(0, 300);
      return 0;
    }
    EXPECT_EQ(replies[0].header("connection"), "close");
    EXPECT_EQ(replies[0].header("vary"), "origin, access-control-request-method, access-control-request-headers");
    return replies[0].status;
  }

  std::size_t body_limit_ = kBodyLimit;
  runtime::Runtime rt_{{.workers = 4}};
  test::RecordingEventSink page_;
  std::shared_ptr<LoopbackServer> server_;
  std::uint16_t port_ = 0;
};

std::string with_port(std::string text, std::uint16_t port) {
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, std::to_string(port));
  return text;
}

struct SmuggleCase {
  const char* what;
  std::string head;  // the refused request's header lines after the request line's Host, {port} for the port
  int status;
};

class RefusedRequests : public Limits, public ::testing::WithParamInterface<SmuggleCase> {};

// A refused request carries a whole second request as its body. The server answers the first
// with its status and "Connection: close" and ends the connection: the body is never served.
TEST_P(RefusedRequests, EndTheirConnectionWithoutServingTheirBody) {
  const std::string inner = emit_progress();
  const std::string outer = with_port(GetParam().head, port_) + "Content-Length: " + std::to_string(inner.size()) +
                            "\r\n\r\n" + inner;
  testing::internal::CaptureStdout();
  const auto received = send_and_wait(outer);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(closing_reply_status(received), GetParam().status);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(page_.events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequests,
    ::testing::Values(
        SmuggleCase{"foreign_origin",
                    "POST /api/debug/get-files HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: https://evil.example\r\n"
                    "Content-Type: application/json\r\n",
                    403},
        SmuggleCase{"rebound_host", "POST /api/debug/get-files HTTP/1.1\r\nHost: evil.example:{port}\r\n", 403},
        SmuggleCase{"unknown_path", "POST /api/nothing HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", 404},
        SmuggleCase{"wrong_method", "PUT /api/debug/get-files HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", 405},
        SmuggleCase{"preflight", "OPTIONS /api/debug/get-files HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", 200},
        SmuggleCase{"not_json", "POST /api/debug/get-files HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                "Content-Type: text/plain\r\n",
                    415}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Limits, AHandlersAnswerKeepsTheConnectionForTheNextRequest) {
  Connection connection(port_);
  const std::string ping = "GET /api/ping HTTP/1.1\r\n" + host() + "\r\n";
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(connection.send_all(ping));
    std::string text;
    char buffer[4096];
    while (text.find("}") == std::string::npos) {
      const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0) << "closed after reply " << i;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto replies = split_replies(text);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_NE(replies[0].header("connection"), "close");
  }
}

struct FramingCase {
  const char* what;
  std::string framing;  // the header lines that give the body's length
  std::string body;
};

class AmbiguousFraming : public Limits, public ::testing::WithParamInterface<FramingCase> {};

// Two parsers could disagree on where such a body ends, so whatever follows could be read as a
// request by one and as body by the other: 400, and the connection ends.
TEST_P(AmbiguousFraming, GetsBadRequestAndTheConnectionEnds) {
  const std::string request = "POST /api/debug/get-files HTTP/1.1\r\n" + host() +
                              "Content-Type: application/json\r\n" + GetParam().framing + "\r\n" + GetParam().body +
                              emit_progress();
  testing::internal::CaptureStdout();
  const auto received = send_and_wait(request);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(closing_reply_status(received), 400);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(page_.events().empty());
}

const std::string kChunkedBody = "12\r\n{\"folder_path\":\"/\"}\r\n0\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, AmbiguousFraming,
    ::testing::Values(
        FramingCase{"length_then_chunked", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", kChunkedBody},
        FramingCase{"chunked_then_length", "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n", kChunkedBody},
        FramingCase{"other_coding_and_length", "Transfer-Encoding: gzip\r\nContent-Length: 18\r\n",
                    R"({"folder_path":"/"})"},
        FramingCase{"chunked_not_last", "Transfer-Encoding: chunked, gzip\r\n", kChunkedBody},
        FramingCase{"two_equal_lengths", "Content-Length: 18\r\nContent-Length: 18\r\n", R"({"folder_path":"/"})"},
        FramingCase{"two_lengths", "Content-Length: 18\r\nContent-Length: 0\r\n", R"({"folder_path":"/"})"},
        FramingCase{"length_list", "Content-Length: 18, 18\r\n", R"({"folder_path":"/"})"}),
    [](const auto& info) { return std::string(info.param.what); });

struct HeaderCase {
  const char* what;
  std::string extra;  // header lines added to a ping
};

class OversizedHeaders : public Limits, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(OversizedHeaders, AreRefusedAndTheConnectionEnds) {
  Connection connection(port_);
  // The server may stop reading before the whole section has gone out.
  connection.send_all("GET /api/ping HTTP/1.1\r\n" + host() + GetParam().extra + "\r\n");
  const int status = closing_reply_status(receive_until_closed(connection.fd(), 8s));
  EXPECT_TRUE(status == 431 || status == 400) << status;
}

std::string many_fields(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-F" + std::to_string(i) + ": v\r\n";
  return lines;
}

INSTANTIATE_TEST_SUITE_P(Cases, OversizedHeaders,
                         ::testing::Values(HeaderCase{"one_megabyte_line", "X-Long: " + std::string(1 << 20, 'a') + "\r\n"},
                                           HeaderCase{"just_over_8_KiB", "X-Long: " + std::string(8192, 'a') + "\r\n"},
                                           HeaderCase{"too_many_fields", many_fields(500)}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Limits, AHeaderSectionUnderTheLimitIsServed) {
  const auto received =
      send_and_wait("GET /api/ping HTTP/1.1\r\n" + host() + "Connection: close\r\nX-Long: " + std::string(7000, 'a') +
                    "\r\n" + many_fields(40) + "\r\n");
  const auto replies = split_replies(received.text);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
}

// A get-files request with a chunked body; the tool asks to close the connection.
std::string chunked_request_head(const std::string& host) {
  return "POST /api/debug/get-files HTTP/1.1\r\n" + host +
         "Connection: close\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
}
// The fields of that head.
constexpr std::size_t kChunkedHeadFields = 4;

// The request's record as its first chunk.
std::string record_chunk() {
  const std::string record = R"({"folder_path":"/no/such"})";
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", record.size());
  return size + record + "\r\n";
}

// `count` field lines of `bytes` bytes in all, the excess in the last one.
std::string field_lines(int count, std::size_t bytes) {
  const std::string lines = many_fields(count - 1);
  const std::size_t bare_last = std::string("X-Last: \r\n").size();
  if (bytes < lines.size() + bare_last + 1) throw std::invalid_argument("too few bytes for the fields");
  return lines + "X-Last: " + std::string(bytes - lines.size() - bare_last, 'v') + "\r\n";
}

// A ping whose header section is `size` bytes long, in many fields.
std::string ping_of_header_bytes(const std::string& host, std::size_t size) {
  const std::string head = "GET /api/ping HTTP/1.1\r\n" + host + "Connection: close\r\n";
  return head + field_lines(60, size - head.size() - 2) + "\r\n";
}

// A chunked request whose header section and trailer field lines are `size` bytes long together.
std::string trailers_of_header_bytes(const std::string& host, std::size_t size) {
  const std::string head = chunked_request_head(host);
  return head + record_chunk() + "0\r\n" + field_lines(20, size - head.size()) + "\r\n";
}

// A chunked request whose header and trailer sections hold `count` fields together.
std::string trailers_of_fields(const std::string& host, std::size_t count) {
  return chunked_request_head(host) + record_chunk() + "0\r\n" +
         many_fields(static_cast<int>(count - kChunkedHeadFields)) + "\r\n";
}

struct SectionCase {
  const char* what;
  // A request whose header and trailer sections hold `size` bytes, or fields, together.
  std::string (*request)(const std::string& host, std::size_t size);
  std::size_t limit;
  std::size_t far_over;
};

class HeaderLimits : public Limits, public ::testing::WithParamInterface<SectionCase> {
 protected:
  // The program's own, which the trailer sections fit.
  HeaderLimits() { body_limit_ = ServerSettings{}.body_limit; }
};

// A request exactly at a header limit is served; one byte or field over it, or far over it, gets
// 431 and the connection ends. A trailer section counts with the header section.
TEST_P(HeaderLimits, HoldExactlyForHeaderAndTrailerSections) {
  const SectionCase& limit = GetParam();
  EXPECT_EQ(closing_reply_status(send_and_wait(limit.request(host(), limit.limit))), 200);
  for (const std::size_t size : {limit.limit + 1, limit.far_over})
    EXPECT_EQ(closing_reply_status(send_and_wait(limit.request(host(), size))), 431) << size;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderLimits,
    ::testing::Values(SectionCase{"header_bytes_in_the_last_of_many_fields", ping_of_header_bytes, 8192, 8639},
                      // Far over: more than the connection's read buffer holds.
                      SectionCase{"header_and_trailer_bytes", trailers_of_header_bytes, 8192, 20000},
                      SectionCase{"header_and_trailer_fields", trailers_of_fields, 100, 1000}),
    [](const auto& info) { return std::string(info.param.what); });

// Chunked bodies that carry the record and `padding` bytes more, in one part of the body or another.
std::string padded_blank_chunk(std::size_t padding) {
  char size[16];
  std::snprintf(size, sizeof size, "%04zx\r\n", padding);
  return record_chunk() + size + std::string(padding, ' ') + "\r\n0\r\n\r\n";
}
std::string padded_chunk_extension(std::size_t padding) {
  return record_chunk() + "1;pad=" + std::string(padding, 'x') + "\r\n \r\n0\r\n\r\n";
}
std::string padded_last_chunk_extension(std::size_t padding) {
  return record_chunk() + "0;pad=" + std::string(padding, 'x') + "\r\n\r\n";
}
std::string padded_trailer_field(std::size_t padding) {
  return record_chunk() + "0\r\nX-Pad: " + std::string(padding, 'x') + "\r\n\r\n";
}

struct BodyCase {
  const char* what;
  std::string (*body)(std::size_t padding);
};

class ChunkedBodies : public Limits, public ::testing::WithParamInterface<BodyCase> {};

// A chunked body counts as received, framing and trailers included.
TEST_P(ChunkedBodies, AreCountedAsReceivedAgainstTheLimit) {
  // A body of `size` bytes: the padding is what the body without it lacks.
  const auto request = [&](std::size_t size) {
    return chunked_request_head(host()) + GetParam().body(size - GetParam().body(0).size());
  };
  // At the limit: served.
  EXPECT_EQ(closing_reply_status(send_and_wait(request(kBodyLimit))), 200);
  // One byte over it: 413 and the connection ends.
  EXPECT_EQ(closing_reply_status(send_and_wait(request(kBodyLimit + 1))), 413);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkedBodies,
                         ::testing::Values(BodyCase{"blank_payload", padded_blank_chunk},
                                           BodyCase{"chunk_extension", padded_chunk_extension},
                                           BodyCase{"last_chunk_extension", padded_last_chunk_extension},
                                           BodyCase{"trailer_field", padded_trailer_field}),
                         [](const auto& info) { return std::string(info.param.what); });

// The resident set of this process in KiB.
long resident_kib() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct BombCase {
  const char* what;
  std::string (*chunks)();  // sent over and over; built in the child
};

class BodyBomb : public ::testing::TestWithParam<BombCase> {};

// An 800 MB chunked body is stopped after the default 2 MiB with 413, in bounded memory, whether
// its bytes are payload or framing. Measured in a child process with the server and the client in
// it; the client gives up (exit 3) when the child grows past the limit, so a server that keeps
// reading fails fast.
TEST_P(BodyBomb, AChunkedBodyOf800MBIsCutOffAfterTheLimitInBoundedMemory) {
  constexpr long kPeakLimitKib = 100 * 1024;
  const auto chunks = GetParam().chunks;
  const auto outcome = test::run_in_child([chunks] {
    runtime::Runtime rt{{.workers = 2}};
    test::RecordingEventSink page;
    ServerSettings settings;  // the program's own limits
    settings.page_origin = "app://localhost";
    settings.ports = {test::free_loopback_port()};
    settings.settle = 10ms;
    const ServerState state{&page, nullptr};
    auto started = test::run_on(rt, start_server(rt, state, settings));
    if (!started.server) std::quick_exit(2);
    const auto port = started.server->port();

    Connection connection(port);
    connection.send_all("POST /api/debug/get-files HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = chunks();
    const std::size_t total = 800u << 20;
    std::size_t sent = 0, offset = 0;
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sent < total && std::chrono::steady_clock::now() < deadline) {
      if (resident_kib() > kPeakLimitKib) std::quick_exit(3);
      pollfd ready{connection.fd(), POLLIN | POLLOUT, 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      const ssize_t n =
          ::send(connection.fd(), chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        offset = (offset + static_cast<std::size_t>(n)) % chunk.size();
      }
    }
    if (sent >= total || sent > (64u << 20)) std::quick_exit(4);  // not cut off
    if (reply.rfind("HTTP/1.1 413", 0) != 0) std::quick_exit(5);
    started.server->stop();
    std::quick_exit(0);
  });
  EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer holds freed memory back on purpose
  EXPECT_LT(outcome.peak_memory_kib, kPeakLimitKib);
#endif
}

// A chunk of 1 MiB of blanks.
std::string payload_chunk() { return "100000\r\n" + std::string(1 << 20, ' ') + "\r\n"; }

// 128 chunks of one blank, each with 8 KB of extension.
std::string extension_chunks() {
  std::string chunks;
  for (int i = 0; i < 128; ++i) chunks += "1;e=" + std::string(8000, 'x') + "\r\n \r\n";
  return chunks;
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyBomb,
                         ::testing::Values(BombCase{"payload", payload_chunk},
                                           BombCase{"chunk_extensions", extension_chunks}),
                         [](const auto& info) { return std::string(info.param.what); });

// Whether the server ended the connection on `fd` within `limit` without sending anything.
bool closed_silently(int fd, std::chrono::milliseconds limit) {
  const auto received = receive_until_closed(fd, limit);
  return received.closed && received.text.empty();
}

// How many of `sockets` the server has closed without a reply once `enough` are or `limit` has
// passed.
int count_closed_silently(const std::vector<int>& sockets, std::chrono::seconds limit, int enough) {
  std::vector<bool> closed(sockets.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (std::size_t i = 0; i < sockets.size(); ++i)
      if (!closed[i]) closed[i] = sockets[i] >= 0 && closed_silently(sockets[i], 0ms);
    const int count = static_cast<int>(std::count(closed.begin(), closed.end(), true));
    if (count >= enough || std::chrono::steady_clock::now() >= deadline) return count;
    std::this_thread::sleep_for(20ms);
  }
}

// Sockets of another user are closed at accept, before any byte is read, so a thousand idle
// ones hold nothing: the owner's ping is still answered at once.
TEST_F(Limits, IdleConnectionsOfAnotherUserAreClosedAtOnceAndThePingIsAnswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make sockets of another user";
  constexpr int kIdle = 1000;
  int ready_pipe[2], go_pipe[2];
  ASSERT_EQ(::pipe(ready_pipe), 0);
  ASSERT_EQ(::pipe(go_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit files{4096, 4096};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(test::kNobody) != 0 ||
        ::setuid(test::kNobody) != 0)
      ::_exit(2);
    std::vector<int> sockets;
    for (int i = 0; i < kIdle; ++i) sockets.push_back(test::connect_loopback(port_));
    char byte = 1;
    ::write(ready_pipe[1], &byte, 1);
    ::read(go_pipe[0], &byte, 1);
    const int closed = count_closed_silently(sockets, 5s, kIdle);
    ::write(ready_pipe[1], &closed, sizeof closed);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready_pipe[0], &byte, 1), 1);

  const auto began = std::chrono::steady_clock::now();
  Connection owner(port_);
  owner.send_all("GET /api/ping HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
  const auto received = receive_until_closed(owner.fd(), 3s);
  const auto took = std::chrono::steady_clock::now() - began;
  ::write(go_pipe[1], &byte, 1);
  int closed = -1;
  ::read(ready_pipe[0], &closed, sizeof closed);
  ::waitpid(child, nullptr, 0);
  for (int fd : {ready_pipe[0], ready_pipe[1], go_pipe[0], go_pipe[1]}) ::close(fd);

  ASSERT_FALSE(received.text.empty());
  EXPECT_EQ(split_replies(received.text)[0].status, 200);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(closed, kIdle);
}

// Connections past the cap are closed at accept; those that never finish their header section
// are closed after the header time-out, and so is an idle kept-alive connection.
TEST_F(Limits, StalledConnectionsAreCappedAndTimedOut) {
  Connection kept(port_);
  kept.send_all("GET /api/ping HTTP/1.1\r\n" + host() + "\r\n");
  const auto first = receive_until_closed(kept.fd(), 1s);
  ASSERT_FALSE(first.closed);

  constexpr int kStalled = 200;
  std::vector<std::unique_ptr<Connection>> stalled;
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(std::make_unique<Connection>(port_));
    stalled.back()->send_all("GET /api/ping HTTP/1.1\r\nHost: 127");
  }
  std::vector<int> sockets;
  for (const auto& connection : stalled) sockets.push_back(connection->fd());
  // Past the cap of 64 open connections (the kept-alive one holds a place), the rest are closed
  // at accept, well before the 5 s header time-out.
  EXPECT_GE(count_closed_silently(sockets, 3s, kStalled - 63), kStalled - 63);
  EXPECT_EQ(count_closed_silently(sockets, 15s, kStalled), kStalled);
  EXPECT_TRUE(receive_until_closed(kept.fd(), 15s).closed);

  const auto ping = test::exchange_raw(port_, "GET /api/ping HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
  EXPECT_EQ(ping.status, 200);
}

}  // namespace
}  // namespace qk::http
