#include "services/account/http_client.h"
#include "services/account/http_client_roots.h"

#include "support/child_run.h"
#include "support/fake_service/fake_web_service.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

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
  fake.script("GET", "/slow", ScriptedReply::json({{"status", 200}}).after(std::chrono::seconds(4)));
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
    // Only the time-out case has a short limit: a loaded machine may be slow to shake hands.
    const bool short_limit = c.kind == HttpError::Kind::timeout;
    HttpClientSettings settings = trusting(fake, short_limit ? std::chrono::milliseconds(400) : std::chrono::seconds(20));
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

// A reply body of `size` bytes of 'x', made by the fake while it sends and never held whole.
ScriptedReply body_of(std::size_t size, bool chunked) {
  ScriptedReply reply = ScriptedReply::raw(200, "", "application/json");
  reply.streamed_bytes = size;
  reply.chunked = chunked;
  return reply;
}

// Replies are read up to 16 MiB, whether or not they announce their length. A longer one is the
// client's error, naming the limit, and keeps the status that arrived before the body. (Before
// the limit, the 20 MiB bodies below were read whole.)
TEST(HttpClient, ReadsRepliesUpToSixteenMebibytesAndRefusesLongerOnes) {
  FakeWebService fake;
  HttpClient client(trusting(fake, std::chrono::seconds(20)));
  constexpr std::size_t kLimit = 16u << 20;
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;
    bool read;
  };
  const Case cases[] = {
      {"exactly the limit, with a length", kLimit, false, true},
      {"exactly the limit, chunked", kLimit, true, true},
      {"one byte more, with a length", kLimit + 1, false, false},
      {"one byte more, chunked", kLimit + 1, true, false},
      {"20 MiB, with a length", 20u << 20, false, false},
      {"20 MiB, chunked", 20u << 20, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script("GET", "/big", body_of(c.size, c.chunked));
    try {
      const HttpReply reply = client.send({"GET", fake.base_url() + "/big", {}, std::nullopt});
      EXPECT_TRUE(c.read);
      EXPECT_EQ(reply.body.size(), c.size);
    } catch (const HttpError& e) {
      EXPECT_FALSE(c.read) << e.what();
      EXPECT_EQ(e.kind(), HttpError::Kind::too_large);
      EXPECT_EQ(e.status(), 200);
      EXPECT_NE(std::string(e.what()).find("16 MiB"), std::string::npos) << e.what();
    }
  }
}

// Measured in a child process: a 1 GiB reply took the child to 2.1 GB before the limit.
TEST(HttpClient, AHugeReplyIsRefusedInBoundedMemory) {
  // The fake starts in the child: a fork copies no thread, so a parent's server thread could
  // leave a lock of the allocator held in the child for ever. It streams its body, so the
  // child's peak is the client's and little more.
  const auto outcome = test::run_in_child([&] {
    FakeWebService fake;
    fake.script("GET", "/huge", body_of(std::size_t{1} << 30, true));
    const std::string url = fake.base_url() + "/huge";
    HttpClient client(trusting(fake, std::chrono::seconds(60)));
    try {
      client.send({"GET", url, {}, std::nullopt});
    } catch (const HttpError& e) {
      std::quick_exit(e.kind() == HttpError::Kind::too_large ? 0 : 2);
    }
    std::quick_exit(1);
  });
  EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer holds freed memory back on purpose
  EXPECT_LT(outcome.peak_memory_kib, 200 * 1024);
#endif
}

// A body that is not wanted is dropped: the exchange ends with the status, however long the
// body would be. (Before, 553 MB were read until the 10-second time-out failed it.)
TEST(HttpClient, ARequestThatSkipsTheBodyAnswersTheStatusOfAHugeReply) {
  FakeWebService fake;
  fake.script("POST", "/booked", body_of(std::size_t{1} << 30, true));
  HttpClient client(trusting(fake));
  HttpRequest request{"POST", fake.base_url() + "/booked", {}, "{}"};
  request.read_body = false;
  const HttpReply reply = client.send(request);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
}

// No redirect is followed: a 3xx reply is the answer, and the body is sent to nobody else.
// (Before, the 307 re-sent the body to its target and answered the target's reply.)
TEST(HttpClient, FollowsNoRedirect) {
  FakeWebService fake;
  HttpClient client(trusting(fake));
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    fake.clear_requests();
    ScriptedReply moved = ScriptedReply::raw(status, "moved");
    moved.headers = {{"Location", fake.base_url() + "/elsewhere"}};
    fake.script("POST", "/here", moved);
    fake.script("POST", "/elsewhere", ScriptedReply::raw(200, "the other answer"));
    const HttpReply reply = client.send({"POST", fake.base_url() + "/here", {}, R"({"secret":1})"});
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, "moved");
    EXPECT_TRUE(fake.requests_to("/elsewhere").empty());
  }
}

TEST(HttpClient, ACaFileWithoutCertificatesCannotBuildTheClient) {
  HttpClientSettings settings = default_http_settings();
  settings.extra_ca_file = "/dev/null";
  EXPECT_THROW(HttpClient{settings}, HttpClientBuildError);
  settings.extra_ca_file = "/nonexistent/ca.pem";
  EXPECT_THROW(HttpClient{settings}, HttpClientBuildError);
}

// Clients share the parsed authorities of equal CA files, but a client trusts only the
// certificates its own file holds when it is built, whatever other clients trusted before it.
TEST(HttpClient, EachClientTrustsOnlyTheAuthoritiesOfItsOwnCaFile) {
  FakeWebService first;
  FakeWebService second;
  test::TempFolder folder;
  const std::string both = folder.file("both.pem");
  std::ofstream(both) << std::ifstream(first.ca_file()).rdbuf() << std::ifstream(second.ca_file()).rdbuf();
  const std::string rewritten = folder.file("rewritten.pem");
  struct Case {
    const char* name;
    std::optional<std::string> ca_file;
    std::string rewritten_with;  // the CA file whose text `rewritten` gets first, if any
    bool reaches_first;
    bool reaches_second;
  };
  const Case cases[] = {
      {"first's authority", first.ca_file(), "", true, false},
      {"second's authority", second.ca_file(), "", false, true},
      {"first's again, after second's", first.ca_file(), "", true, false},
      {"both authorities in one file", both, "", true, true},
      {"the system's roots only", std::nullopt, "", false, false},
      {"a file that held first's", rewritten, first.ca_file(), true, false},
      {"the same file, now holding second's", rewritten, second.ca_file(), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.rewritten_with.empty())
      std::filesystem::copy_file(c.rewritten_with, rewritten, std::filesystem::copy_options::overwrite_existing);
    HttpClientSettings settings = default_http_settings();
    settings.extra_ca_file = c.ca_file;
    settings.timeout = std::chrono::seconds(20);
    HttpClient client(settings);
    for (const auto& [fake, reaches] : {std::pair{&first, c.reaches_first}, std::pair{&second, c.reaches_second}}) {
      try {
        EXPECT_EQ(client.send({"GET", fake->base_url() + "/x", {}, std::nullopt}).status, 404);
        EXPECT_TRUE(reaches) << fake->base_url() << " answered";
      } catch (const HttpError& e) {
        EXPECT_FALSE(reaches) << e.what();
        EXPECT_EQ(e.kind(), HttpError::Kind::tls) << e.what();
      }
    }
  }
}

// The shared store stands in for the one libcurl would load: every certificate of the system's
// bundle is in it, with or without extra certificates.
TEST(HttpClient, TrustedRootsHoldEveryCertificateOfTheSystemBundle) {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  if (curl->cainfo == nullptr) GTEST_SKIP() << "libcurl was built without a CA bundle";
  FILE* bundle = std::fopen(curl->cainfo, "r");
  if (bundle == nullptr) GTEST_SKIP() << "no CA bundle at " << curl->cainfo;
  std::vector<X509*> system;
  while (X509* cert = PEM_read_X509(bundle, nullptr, nullptr, nullptr)) system.push_back(cert);
  std::fclose(bundle);
  ASSERT_FALSE(system.empty());

  FakeWebService fake;
  FILE* extra_file = std::fopen(fake.ca_file().c_str(), "r");
  ASSERT_NE(extra_file, nullptr);
  X509* extra = PEM_read_X509(extra_file, nullptr, nullptr, nullptr);
  std::fclose(extra_file);
  ASSERT_NE(extra, nullptr);

  for (const std::vector<X509*>& extras : {std::vector<X509*>{}, std::vector<X509*>{extra}}) {
    SCOPED_TRACE(extras.size());
    X509_STORE* store = trusted_roots(extras);
    ASSERT_NE(store, nullptr);
    STACK_OF(X509_OBJECT)* held = X509_STORE_get0_objects(store);
    auto holds = [held](X509* cert) {
      for (int i = 0; i < sk_X509_OBJECT_num(held); ++i)
        if (X509* other = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(held, i)); other && X509_cmp(other, cert) == 0)
          return true;
      return false;
    };
    std::size_t missing = 0;
    for (X509* cert : system) missing += holds(cert) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << system.size();
    EXPECT_EQ(holds(extra), !extras.empty());
  }
  X509_free(extra);
  for (X509* cert : system) X509_free(cert);
}

TEST(HttpClient, StatusLinesCarryTheStandardReason) {
  EXPECT_EQ(status_line(200), "200 OK");
  EXPECT_EQ(status_line(401), "401 Unauthorized");
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace qk::services::account
