/*
 * Starts real servers on loopback ports and compares what comes back over the socket: JSON bodies,
 * statuses, cross-origin headers, and the choice of port. ServerFixture builds a fresh catalogue
 * and server before each test and stops the server afterwards; the parameterised suites derive
 * from it, so their cases share no state. Where a request must be refused, the tests also capture
 * the console and read the recorded page events, since an untouched console and an empty event
 * list show that no event route did its work. Tests that start a further server stop it
 * themselves, as TearDown knows just the fixture's own.
 */
#include "http/http_server.h"
#include "http/routes.h"
#include "raw_http.h"
#include "support/busy_catalogue.h"
#include "support/fake_platform.h"
#include "support/run_on.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>

namespace qk::http {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using test::exchange_raw;
using test::http_request;

constexpr const char* kPage = "app://localhost";
const std::string kVary = "origin, access-control-request-method, access-control-request-headers";

// The 4096-byte body limit is what the case "body above the limit" passes with its 5000
// characters, and the short settle time keeps each start quick. Tests that need another value
// change the returned copy.
ServerSettings settings_for(std::vector<std::uint16_t> ports) {
  ServerSettings settings;
  settings.page_origin = kPage;
  settings.ports = std::move(ports);
  settings.body_limit = 4096;
  settings.settle = 10ms;
  return settings;
}

// A server on a free port over a catalogue with two rows, the page recorded.
class ServerFixture : public ::testing::Test {
 protected:
  // The order of the inserts matters: the row under /pics goes in first and gets id 1, and a
  // lookup of "a.jpg" is expected to answer that one although both rows carry the name. The second
  // record is a copy of the first, so it differs in folder and title alone.
  void SetUp() override {
    catalogue_ = services::open_catalogue_db();
    services::NewFileRecord first;
    first.file = "a.jpg";
    first.filepath = "/pics/a.jpg";
    first.imagewidth = 640;
    first.title = "Sunrise";
    services::insert_file_record(*catalogue_, first);
    services::NewFileRecord second = first;
    second.filepath = "/other/a.jpg";  // the same file name in another folder
    second.title = "Later";
    services::insert_file_record(*catalogue_, second);
    server_ = start({test::free_loopback_port()}, &page_);
    port_ = server_->port();
  }
  void TearDown() override { server_->stop(); }

  // Runs the asynchronous start to its end on the fixture's runtime and turns a failed start into
  // an exception, so callers always get a running server. A null `page` gives a server whose event
  // routes have nothing to send to. Whoever calls this must stop the server.
  std::shared_ptr<LoopbackServer> start(std::vector<std::uint16_t> ports, platform::EventSink* page) {
    const ServerState state{page, catalogue_};
    const auto settings = settings_for(ports);
    auto outcome = test::run_on(rt_, start_server(rt_, state, settings));
    if (!outcome.server) throw std::runtime_error(outcome.error);
    return outcome.server;
  }

  test::RawReply post_json(const std::string& path, const std::string& body) {
    return exchange_raw(port_, http_request("POST", path, port_, "Content-Type: application/json\r\n", body));
  }

  // Declared first and so destroyed last: the server, the recorded page and the catalogue handle
  // below are released while the runtime still exists.
  runtime::Runtime rt_{{.workers = 4}};
  services::SharedConnection catalogue_;
  test::RecordingEventSink page_;
  std::shared_ptr<LoopbackServer> server_;
  std::uint16_t port_ = 0;
};

// The reply's JSON with its timestamp checked and replaced by "T", keys in the order sent.
std::string with_timestamp_checked(const std::string& body) {
  // ordered_json keeps the keys as they were sent, whereas plain json would sort them and hide a
  // change of field order. Overwriting an existing key below leaves it in its place.
  auto reply = ordered_json::parse(body);
  const std::string stamp = reply.at("timestamp").get<std::string>();
  // The fraction may be absent or have exactly 3, 6 or 9 digits: ".123" passes and ".12" does not.
  // The offset must be written "+00:00"; a "Z" is rejected.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << stamp;
  reply["timestamp"] = "T";
  return reply.dump();
}

struct RouteCase {
  const char* what;
  const char* path;
  std::string body;
  std::string expected;  // the reply with the timestamp "T"
};

class Routes : public ServerFixture, public ::testing::WithParamInterface<RouteCase> {};

// Compares the whole body as text, so a renamed, added or reordered field fails. A file that is
// not found is still a 200 with "success" true; just the message and the null "filedata" tell it
// apart.
TEST_P(Routes, AnswerTheirRecordsWithFieldsInDeclaredOrder) {
  const auto reply = post_json(GetParam().path, GetParam().body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type"), "application/json");
  EXPECT_EQ(with_timestamp_checked(reply.body), GetParam().expected);
}

// The row with id 1 as the fixture stores it. Columns that SetUp leaves unset do not all come out
// as null: "iskeywords" is 1, "keywords" is an empty string and the other flags are 0.
const std::string kRowA =
    R"({"description":null,"enorcn":0,"file":"a.jpg","filepath":"/pics/a.jpg","filetype":null,"id":1,)"
    R"("imageheight":null,"imagewidth":640,"isdone":0,"isgetty":0,"iskeywords":1,"isselected":0,"keywords":"",)"
    R"("method":null,"mimetype":null,"title":"Sunrise","usercomment":null})";

// The progress cases pin the percentage at its edges. The fraction is dropped towards zero, so 1
// of 3 gives 33 and -1 of 3 gives -33. With a total of 0, a positive count gives 2147483647, the
// largest 32-bit signed integer, while 0 of 0 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(
        RouteCase{"first row of the name", "/api/getsingleFilebyfilename", R"({"filename":"a.jpg"})",
                  R"({"success":true,"message":"Data received","filedata":)" + kRowA +
                      R"(,"received":"a.jpg","timestamp":"T"})"},
        RouteCase{"name differs in case", "/api/getsingleFilebyfilename", R"({"filename":"A.JPG"})",
                  R"({"success":true,"message":"File not found","filedata":null,"received":"A.JPG","timestamp":"T"})"},
        RouteCase{"array form", "/api/getsingleFilebyfilename", R"(["b.jpg"])",
                  R"({"success":true,"message":"File not found","filedata":null,"received":"b.jpg","timestamp":"T"})"},
        RouteCase{"folder that does not exist", "/api/debug/get-files", R"({"folder_path":"/no/such/folder"})",
                  R"({"success":true,"message":"Found 0 image files","timestamp":"T"})"},
        RouteCase{"progress 1 of 3", "/api/debug/emit-progress", R"({"processed":1,"total":3})",
                  R"j({"success":true,"message":"Emitted progress: 1/3 (33%)","timestamp":"T"})j"},
        RouteCase{"progress of nothing", "/api/debug/emit-progress", R"({"processed":5,"total":0})",
                  R"j({"success":true,"message":"Emitted progress: 5/0 (2147483647%)","timestamp":"T"})j"},
        RouteCase{"progress 0 of 0", "/api/debug/emit-progress", R"({"processed":0,"total":0})",
                  R"j({"success":true,"message":"Emitted progress: 0/0 (0%)","timestamp":"T"})j"},
        RouteCase{"negative progress", "/api/debug/emit-progress", R"({"processed":-1,"total":3})",
                  R"j({"success":true,"message":"Emitted progress: -1/3 (-33%)","timestamp":"T"})j"}),
    [](const auto& info) {
      // GoogleTest accepts just letters, digits and underscores in a case name, so "progress 1 of
      // 3" becomes "progress_1_of_3". Two labels that differ in punctuation alone would collide,
      // and names must be unique within a suite. The cast is needed because std::isalnum is
      // undefined for negative char values.
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(ServerFixture, PingAnswersItsRecordAndHeadTheSameWithoutABody) {
  const auto ping = exchange_raw(port_, http_request("GET", "/api/ping", port_));
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(with_timestamp_checked(ping.body),
            std::string(R"({"success":true,"service":")") + kServiceName + R"(","timestamp":"T"})");
  EXPECT_EQ(ping.header("vary"), kVary);
  // The request carries no Origin, as from a command-line tool, so no origin is allowed by name;
  // Vary is sent all the same.
  EXPECT_EQ(ping.header("access-control-allow-origin"), std::nullopt);

  const auto head = exchange_raw(port_, http_request("HEAD", "/api/ping", port_));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

// Follows two requests through both of their side effects, the console lines and the events sent
// to the page, and checks that they agree with the reply.
TEST_F(ServerFixture, EventRoutesTellThePageAndTheConsole) {
  test::TempFolder folder;
  // Three of these count as images: "b.JPG", "a.png" and "c.jpeg", so the extension is matched
  // without regard to case. The text file is left out, and so is the directory created next,
  // although its name ends in ".jpg".
  for (const char* name : {"b.JPG", "a.png", "notes.txt", "c.jpeg"}) std::ofstream(folder.path() / name) << "x";
  std::filesystem::create_directory(folder.path() / "sub.jpg");

  // The server runs inside this process, so its console lines land in the capture. It has to open
  // before the first request and close after the second reply.
  testing::internal::CaptureStdout();
  const auto opened = post_json("/api/debug/open-folder", json{{"folder_path", folder.path().string()}}.dump());
  const auto progress = post_json("/api/debug/emit-progress", R"({"processed":2,"total":3})");
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(with_timestamp_checked(opened.body),
            R"({"success":true,"message":"Opened folder with 3 files, emitting event to frontend","timestamp":"T"})");
  EXPECT_EQ(printed, "[DEBUG] open_folder called with path: " + folder.path().string() +
                         "\n[DEBUG] Found 3 image files\n[DEBUG] Emitted progress: 2/3 (66%)\n");
  const auto events = page_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "folder-opened");
  EXPECT_EQ(events[0].payload["file_count"], 3);
  EXPECT_EQ(events[0].payload["folder_path"], folder.path().string());
  // A directory is listed in no fixed order, so the paths are sorted before they are compared.
  auto paths = events[0].payload["file_paths"].get<std::vector<std::string>>();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(folder.path() / "a.png").string(), (folder.path() / "b.JPG").string(),
                                              (folder.path() / "c.jpeg").string()}));
  // The raw text pins the key order of the event, which differs from the order in the request:
  // "progress" stands between the two counts. 2 of 3 is 66.67 percent and is sent as 66.
  EXPECT_EQ(events[1].raw, R"({"processed":2,"progress":66,"total":3})");
}

TEST_F(ServerFixture, AFailedQueryIsToldInTheBody) {
  // With its table gone the lookup's query fails inside SQLite. The client still gets a 200: the
  // failure shows in "success" and in a general message that carries no SQLite error text.
  catalogue_->with([](sqlite3* db) { sqlite3_exec(db, "DROP TABLE files", nullptr, nullptr, nullptr); });
  const auto reply = post_json("/api/getsingleFilebyfilename", R"({"filename":"a.jpg"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(with_timestamp_checked(reply.body),
            R"({"success":false,"message":"Error querying file","filedata":null,"received":"a.jpg","timestamp":"T"})");
}

// A lookup that finds the catalogue held for long waits for it on a thread that may wait: more
// lookups than the server has event threads wait together while a ping is still answered, and
// each gets its answer once the catalogue is free.
TEST_F(ServerFixture, LookupsWaitingForTheCatalogueHoldUpNoOtherRequest) {
  // Holds the catalogue from here until release(). The eight lookups below are twice the four
  // workers of the runtime, so if each one blocked a worker, none would be left for the ping.
  test::BusyCatalogue busy(*catalogue_);
  const std::vector<std::string> names = {"a.jpg", "A.JPG", "a.jpg", "A.JPG", "a.jpg", "A.JPG", "a.jpg", "A.JPG"};
  std::vector<std::unique_ptr<test::Connection>> lookups;
  for (const auto& name : names) {
    lookups.push_back(std::make_unique<test::Connection>(port_));
    ASSERT_TRUE(lookups.back()->send_all(http_request("POST", "/api/getsingleFilebyfilename", port_,
                                                      "Content-Type: application/json\r\n",
                                                      R"({"filename":")" + name + R"("})")));
  }
  test::Connection ping(port_);
  ASSERT_TRUE(ping.send_all(http_request("GET", "/api/ping", port_)));
  // The ping has to be answered while the catalogue is still held, so this wait comes before
  // release(). The long limit matters just when the ping is stuck; normally the call returns as
  // soon as the server closes the connection.
  const auto pinged = test::receive_until_closed(ping.fd(), 60s);
  busy.release();
  ASSERT_TRUE(pinged.closed) << "the ping was not answered while lookups waited";
  EXPECT_EQ(test::parse_reply(pinged.text).status, 200);

  // The lookups may finish in any order. Each has a connection of its own where its reply stays
  // until it is read, so reading them in sending order is enough.
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto answered = test::receive_until_closed(lookups[i]->fd(), 60s);
    ASSERT_TRUE(answered.closed);
    const auto reply = test::parse_reply(answered.text);
    EXPECT_EQ(reply.status, 200);
    const auto body = json::parse(reply.body);
    // Names are matched with case, so "a.jpg" finds its row and "A.JPG" finds none. Alternating
    // them shows that each waiting lookup gets the answer to its own question.
    EXPECT_EQ(body["message"], names[i] == "a.jpg" ? "Data received" : "File not found");
    EXPECT_EQ(body["filedata"].is_null(), names[i] != "a.jpg");
  }
}

// The second server shares the fixture's catalogue and lacks just the page. Both event routes then
// answer with "success" false and the same message, even though the folder and the counts sent are
// acceptable.
TEST_F(ServerFixture, WithoutThePageTheEventRoutesRefuse) {
  auto bare = start({test::free_loopback_port()}, nullptr);
  const auto port = bare->port();
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/debug/open-folder", R"({"folder_path":"/tmp"})"},
           {"/api/debug/emit-progress", R"({"processed":1,"total":2})"}}) {
    const auto reply = exchange_raw(port, http_request("POST", path, port, "Content-Type: application/json\r\n", body));
    EXPECT_EQ(with_timestamp_checked(reply.body),
              R"({"success":false,"message":"App handle not available","timestamp":"T"})");
  }
  bare->stop();
}

struct StatusCase {
  const char* what;
  std::string method;
  std::string path;
  std::string headers;  // extra header lines
  std::string body;
  int status;
  // True for the 404 and 405 cases, which come without a body; the other statuses listed below
  // carry some text, whose wording is not pinned.
  bool empty_body;
};

class Statuses : public ServerFixture, public ::testing::WithParamInterface<StatusCase> {};

// The console and the page must stay untouched whatever the status. Vary is expected on errors as
// well, and no origin is allowed because none of the cases sends an Origin.
TEST_P(Statuses, AreAnsweredBeforeAnyHandlerRuns) {
  const auto& c = GetParam();
  testing::internal::CaptureStdout();
  const auto reply = exchange_raw(port_, http_request(c.method, c.path, port_, c.headers, c.body));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.body.empty(), c.empty_body) << reply.body;
  EXPECT_EQ(reply.header("vary"), kVary);
  EXPECT_EQ(reply.header("access-control-allow-origin"), std::nullopt);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(page_.events().empty());
}

const std::string kJson = "Content-Type: application/json\r\n";

// The cases separate neighbouring statuses. An unknown path is 404 whatever the method, while a
// known path with the wrong method is 405. A body that is not JSON at all is 400; one that parses
// but does not fit the record is 422, such as the text "5" for a count or "folder" in place of
// "folder_path".
INSTANTIATE_TEST_SUITE_P(
    Cases, Statuses,
    ::testing::Values(
        StatusCase{"unknown path", "GET", "/api/nothing", "", "", 404, true},
        StatusCase{"unknown path posted", "POST", "/", kJson, "{}", 404, true},
        StatusCase{"post to ping", "POST", "/api/ping", kJson, "{}", 405, true},
        StatusCase{"get of a post route", "GET", "/api/getsingleFilebyfilename", "", "", 405, true},
        StatusCase{"put", "PUT", "/api/debug/get-files", kJson, "{}", 405, true},
        StatusCase{"not json", "POST", "/api/debug/get-files", "Content-Type: text/plain\r\n",
                   R"({"folder_path":"/tmp"})", 415, false},
        StatusCase{"no content type", "POST", "/api/debug/emit-progress", "", R"({"processed":1,"total":2})", 415,
                   false},
        StatusCase{"broken json", "POST", "/api/debug/get-files", kJson, R"({"folder_path":)", 400, false},
        StatusCase{"text for a count", "POST", "/api/debug/emit-progress", kJson, R"({"processed":"5","total":3})",
                   422, false},
        StatusCase{"missing field", "POST", "/api/debug/open-folder", kJson, R"({"folder":"/tmp"})", 422, false},
        StatusCase{"body above the limit", "POST", "/api/debug/get-files", kJson,
                   R"({"folder_path":")" + std::string(5000, 'x') + R"("})", 413, false}),
    [](const auto& info) {
      // Labels contain spaces, which GoogleTest does not accept in names: "broken json" becomes
      // "broken_json".
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(ServerFixture, PreflightsOfToolsAndOfThePageAreAnsweredByTheCrossOriginLayer) {
  const std::string preflight = "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n";
  // The second path has no route, yet its preflight gets 200 and not 404: preflights are answered
  // before the path is looked up.
  for (const std::string path : {"/api/getsingleFilebyfilename", "/no/route"}) {
    const auto tool = exchange_raw(port_, http_request("OPTIONS", path, port_, preflight));
    EXPECT_EQ(tool.status, 200) << path;
    EXPECT_EQ(tool.body, "");
    EXPECT_EQ(tool.header("access-control-allow-methods"), "GET,POST,OPTIONS");
    EXPECT_EQ(tool.header("access-control-allow-headers"), "content-type");
    EXPECT_EQ(tool.header("access-control-allow-origin"), std::nullopt);
    EXPECT_EQ(tool.header("vary"), kVary);

    // The same preflight with the page's Origin added: the one difference expected is that this
    // origin is now named in the reply. It is echoed exactly and never as a wildcard.
    const auto page = exchange_raw(port_, http_request("OPTIONS", path, port_, preflight + "Origin: app://localhost\r\n"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("access-control-allow-origin"), kPage);
    EXPECT_EQ(page.header("access-control-allow-methods"), "GET,POST,OPTIONS");
  }
  const auto ping = exchange_raw(port_, http_request("GET", "/api/ping", port_, "Origin: app://localhost\r\n"));
  EXPECT_EQ(ping.status, 200);
  EXPECT_EQ(ping.header("access-control-allow-origin"), kPage);
}

struct RefusalCase {
  const char* what;
  std::string method;
  std::string request;  // with {port} for the server's port
};

class Refusals : public ServerFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Besides the status, checks that the reply names no allowed origin, method or header, so a
// browser gets no permission from it, and that nothing was printed or sent to the page.
TEST_P(Refusals, ForeignOriginsAndHostsGet403WithoutAllowHeadersOrWork) {
  std::string request = GetParam().request;
  // The cases are written before any server exists, so the port is filled in here. Each pass
  // replaces the six characters of one placeholder, and the loop ends because the digits put in
  // can never form another.
  for (std::size_t at; (at = request.find("{port}")) != std::string::npos;) request.replace(at, 6, std::to_string(port_));
  testing::internal::CaptureStdout();
  const auto reply = exchange_raw(port_, request);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.header("access-control-allow-origin"), std::nullopt);
  EXPECT_EQ(reply.header("access-control-allow-methods"), std::nullopt);
  EXPECT_EQ(reply.header("access-control-allow-headers"), std::nullopt);
  EXPECT_TRUE(page_.events().empty());
}

// Begins with header lines and contains the blank line that ends them, so it must come last in a
// request. The length 25 is the exact size of the JSON. The request is otherwise valid: were it
// let through, the page would record a progress event and the test would fail.
const std::string kEmit = "Content-Type: application/json\r\nContent-Length: 25\r\n\r\n{\"processed\":1,\"total\":2}";

// One wrong value is enough, even beside a right one: the page's origin with a foreign one, or the
// proper host with a second. The case without a Host uses HTTP/1.0, because HTTP/1.1 itself
// requires that header.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"foreign origin", "POST",
                    "POST /api/debug/emit-progress HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
                    "Origin: https://evil.example\r\n" + kEmit},
        RefusalCase{"null origin", "GET",
                    "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\nOrigin: null\r\n\r\n"},
        RefusalCase{"foreign preflight", "OPTIONS",
                    "OPTIONS /api/getsingleFilebyfilename HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
                    "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n\r\n"},
        RefusalCase{"page and foreign origin together", "GET",
                    "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
                    "Origin: app://localhost\r\nOrigin: https://evil.example\r\n\r\n"},
        RefusalCase{"rebound host name", "POST",
                    "POST /api/debug/emit-progress HTTP/1.1\r\nHost: evil.example:{port}\r\nConnection: close\r\n" +
                        kEmit},
        RefusalCase{"another port", "GET", "GET /api/ping HTTP/1.1\r\nHost: localhost:1\r\nConnection: close\r\n\r\n"},
        RefusalCase{"no port", "GET", "GET /api/ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"},
        RefusalCase{"no host", "GET", "GET /api/ping HTTP/1.0\r\n\r\n"},
        RefusalCase{"two hosts", "GET",
                    "GET /api/ping HTTP/1.1\r\nHost: localhost:{port}\r\nHost: evil.example\r\nConnection: close\r\n\r\n"}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The counterpart to the refused hosts: the name "localhost" is accepted once it comes with the
// server's own port.
TEST_F(ServerFixture, LocalhostWithThePortIsServed) {
  const auto reply = exchange_raw(
      port_, "GET /api/ping HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.status, 200);
}

// The status a ping gets from a socket made by `uid`, in a child process.
int ping_status_as(uid_t uid, std::uint16_t port) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    int status = 0;
    // The group has to change first: once the user is no longer root, the process may not switch
    // groups any more. If either call fails, no ping is sent and the status stays 0.
    if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
      const std::string request = http_request("GET", "/api/ping", port);
      // Made after the switch, so the socket belongs to `uid`; one opened before it would still
      // count as the old user's.
      const int fd = test::connect_loopback(port);
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      // Room for 63 bytes and the closing zero that atoi needs. "HTTP/1.1 200" is 12 characters
      // long and its code starts at offset 9, so a shorter reply holds no complete status and
      // leaves 0.
      char reply[64] = {};
      if (::recv(fd, reply, sizeof reply - 1, MSG_WAITALL) >= 12) status = std::atoi(reply + 9);
    }
    ::write(pipe_fds[1], &status, sizeof status);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent has closed its own write end by now, so a child that dies without writing makes the
  // read end at once instead of hanging, and the short read gives -1.
  int status = -1;
  if (::read(pipe_fds[0], &status, sizeof status) != sizeof status) status = -1;
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return status;
}

TEST_F(ServerFixture, ASocketOfAnotherUserIsClosedWithoutAReply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a socket of another user";
  EXPECT_EQ(ping_status_as(65534, port_), 0);  // no status line came back
  // The control: the same helper run as root, the user this test and its server run under, gets a
  // normal reply. The 0 above therefore comes from the foreign user and not from the helper.
  EXPECT_EQ(ping_status_as(0, port_), 200);
}

// A listening socket that holds a port, made without SO_REUSEPORT.
class PortHolder {
 public:
  // Binds the loopback address, the one the server listens on, so that a server trying this port
  // finds it in use. It throws when the port cannot be had, since a test going on without it would
  // prove nothing.
  explicit PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0)
      throw std::runtime_error("cannot hold the port");
  }
  ~PortHolder() { ::close(fd_); }

 private:
  int fd_;
};

TEST_F(ServerFixture, ATakenPortIsSkippedWithItsLine) {
  const std::uint16_t taken = test::free_loopback_port();
  PortHolder holder(taken);
  // Looked up while the holder already occupies the first port, so the two numbers differ.
  const std::uint16_t free = test::free_loopback_port();
  testing::internal::CaptureStdout();
  auto second = start({taken, free}, &page_);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(second->port(), free);
  // Compares the start-up lines in order, up to the first "[HTTP] Serving" line. If that line were
  // absent, find would give npos and the whole output would be compared.
  EXPECT_EQ(printed.substr(0, printed.find("[HTTP] Serving")),
            "[HTTP] start_server called\n[HTTP] State created\n[HTTP] CORS configured\n[HTTP] Router configured\n"
            "[HTTP] Port " + std::to_string(taken) + " is in use, trying next...\n[HTTP] Server starting on port " +
                std::to_string(free) + "\n");
  second->stop();
}

TEST_F(ServerFixture, ASecondServerDoesNotShareTheFirstOnesPort) {
  // Both would bind the same port if the sockets were opened with SO_REUSEPORT.
  const std::uint16_t next = test::free_loopback_port();
  // The fixture's server is still listening on port_, so the first choice must fail and the second
  // one be taken.
  auto second = start({port_, next}, &page_);
  EXPECT_EQ(second->port(), next);
  second->stop();
}

TEST_F(ServerFixture, AllPortsTakenAnswersAtOnceWithoutServing) {
  const std::uint16_t a = test::free_loopback_port();
  PortHolder hold_a(a);
  const std::uint16_t b = test::free_loopback_port();
  PortHolder hold_b(b);
  auto settings = settings_for({a, b});
  // Far longer than the 2 s allowed below, so the test fails if the settle time is waited out even
  // though no port could be bound.
  settings.settle = 5s;
  testing::internal::CaptureStdout();
  const auto began = std::chrono::steady_clock::now();
  const ServerState state{&page_, catalogue_};
  // Calls start_server directly because start() would turn this outcome into an exception, and the
  // outcome is what is examined here.
  const auto outcome = test::run_on(rt_, start_server(rt_, state, settings));
  const auto took = std::chrono::steady_clock::now() - began;
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.port, std::nullopt);
  EXPECT_EQ(outcome.error, "All ports in the group are occupied");
  EXPECT_LT(took, 2s);
  EXPECT_EQ(printed.find("Server starting"), std::string::npos);
  EXPECT_EQ(printed.find("[HTTP] Serving"), std::string::npos);
}

TEST_F(ServerFixture, ListensOnLoopbackOnlyWithItsBacklog) {
  // Asks the system for listening TCP sockets on this port, with numeric addresses and no heading
  // line, so the first word of the output is already the state.
  const auto listing = test::run_tool("ss -ltnH 'sport = :" + std::to_string(port_) + "'");
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  // State, Recv-Q, Send-Q (the backlog of a listening socket), local address.
  std::istringstream fields(listing.out);
  std::string state, queued, backlog, local;
  fields >> state >> queued >> backlog >> local;
  EXPECT_EQ(state, "LISTEN");
  EXPECT_EQ(backlog, "128");
  EXPECT_EQ(local, "127.0.0.1:" + std::to_string(port_));
  std::string more;
  // After the four fields read above, one line has just the peer address left, so the second of
  // these three reads fails. A second listening socket would add another line, and all three would
  // succeed.
  EXPECT_FALSE(fields >> more >> more >> more) << "one listening socket only: " << listing.out;
}

}  // namespace
}  // namespace qk::http
