#include "services/account/http_client.h"

#include "support/fake_service/fake_web_service.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qk::services::account {
namespace {

using test::FakeWebService;
using test::ScriptedReply;

HttpClientSettings trusting(const FakeWebService& fake, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  HttpClientSettings settings = default_http_settings();
  settings.extra_ca_file = fake.ca_file();
  settings.timeout = timeout;
  return settings;
}

// A loopback port that nobody listens on: bound, then closed again.
int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(HttpClient, SendsMethodPathHeadersAndBodyAndReadsTheReply) {
  FakeWebService fake;
  fake.script("POST", "/api/echo", ScriptedReply::raw(500, "not json at all"));
  HttpClient client(trusting(fake));
  const HttpReply reply =
      client.send({"POST", fake.base_url() + "/api/echo", {{"Content-Type", "application/json"}}, R"({"a":1})"});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "not json at all");
  const auto seen = fake.requests_to("/api/echo");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "quarvelin-tallowmere/1.0.0 (WebKitGTK)");
  EXPECT_FALSE(seen[0].header("Authorization"));
}

TEST(HttpClient, PostWithoutBodySendsAnEmptyBody) {
  FakeWebService fake;
  HttpClient client(trusting(fake));
  client.send({"POST", fake.base_url() + "/empty", {}, std::nullopt});
  const auto seen = fake.requests_to("/empty");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].header("Content-Length"), "0");
}

TEST(HttpClient, RefusesEveryAddressThatIsNotHttpsAndSendsNothing) {
  FakeWebService fake;
  HttpClient client(trusting(fake));
  const std::string host_and_port = "127.0.0.1:" + std::to_string(fake.port());
  for (const std::string scheme : {"http://", "HTTP://", "ftp://", "file://", "", "//"}) {
    SCOPED_TRACE(scheme);
    try {
      client.send({"GET", scheme + host_and_port + "/x", {}, std::nullopt});
      ADD_FAILURE() << "sent";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpError::Kind::refused);
      EXPECT_NE(std::string(e.what()).find("only https"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(fake.requests().empty());
  // The scheme's letter case does not matter for https itself.
  EXPECT_EQ(client.send({"GET", "HTTPS://" + host_and_port + "/x", {}, std::nullopt}).status, 404);
}

TEST(HttpClient, RefusesHeaderValuesWithControlCharactersWithoutShowingThem) {
  FakeWebService fake;
  HttpClient client(trusting(fake));
  const std::string bad[] = {"Bearer abc\ndef", std::string("Bearer a\0b", 10), "Bearer \x7f", "Bearer \r"};
  for (const std::string& value : bad) {
    try {
      client.send({"GET", fake.base_url() + "/x", {{"Authorization", value}}, std::nullopt});
      ADD_FAILURE() << "sent";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpError::Kind::refused);
      EXPECT_EQ(std::string(e.what()).find("Bearer"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(fake.requests().empty());
  // Tab and bytes above 127 may be sent.
  client.send({"GET", fake.base_url() + "/x", {{"X-Test", "a\tb \xc3\xa9"}}, std::nullopt});
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].header("X-Test"), "a\tb \xc3\xa9");
}

TEST(HttpClient, TransportFailuresAreErrorsOfTheirKind) {
  FakeWebService fake;
  fake.script("GET", "/slow", ScriptedReply::json({{"status", 200}}).after(std::chrono::milliseconds(1500)));
  fake.script("GET", "/cut", ScriptedReply{.status = 200, .body = "{}", .close_connection = true});
  struct Case {
    const char* name;
    std::string url;
    bool trust;
    HttpError::Kind kind;
  };
  const Case cases[] = {
      {"time-out", fake.base_url() + "/slow", true, HttpError::Kind::timeout},
      {"refused connection", "https://127.0.0.1:" + std::to_string(unused_port()) + "/x", true,
       HttpError::Kind::connect},
      {"untrusted certificate", fake.base_url() + "/x", false, HttpError::Kind::tls},
      {"connection closed mid-reply", fake.base_url() + "/cut", true, HttpError::Kind::transfer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClientSettings settings = trusting(fake, std::chrono::milliseconds(400));
    if (!c.trust) settings.extra_ca_file.reset();
    HttpClient client(settings);
    try {
      client.send({"GET", c.url, {}, std::nullopt});
      ADD_FAILURE() << "answered";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("error sending request for url (", 0), 0u) << e.what();
    }
  }
}

TEST(HttpClient, ACaFileWithoutCertificatesCannotBuildTheClient) {
  HttpClientSettings settings = default_http_settings();
  settings.extra_ca_file = "/dev/null";
  EXPECT_THROW(HttpClient{settings}, HttpClientBuildError);
  settings.extra_ca_file = "/nonexistent/ca.pem";
  EXPECT_THROW(HttpClient{settings}, HttpClientBuildError);
}

TEST(HttpClient, StatusLinesCarryTheStandardReason) {
  EXPECT_EQ(status_line(200), "200 OK");
  EXPECT_EQ(status_line(401), "401 Unauthorized");
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace qk::services::account
