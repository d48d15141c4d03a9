/*
 * Checks, by direct calls with literal input and no socket, the decisions made about a request
 * before it is served. A Host value is tested against the server's port, and the Origin values are
 * reduced to one OriginKind. That kind, together with a flag, then selects the cross-origin reply
 * headers that the last test compares in full.
 */
#include "http/access_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace qk::http {
namespace {

constexpr std::string_view kPage = "app://localhost";

struct HostCase {
  const char* host;
  bool allowed;
};

class HostRule : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostRule, OnlyLoopbackNamesWithTheServersPort) {
  EXPECT_EQ(host_names_this_server(GetParam().host, 19081), GetParam().allowed) << GetParam().host;
}

// The port is compared as text, not as a number: "019081" and "19081x" are refused although a
// lenient parser would read 19081 from both. Letter case is ignored in the name, so "LocalHost"
// passes.
INSTANTIATE_TEST_SUITE_P(Cases, HostRule,
                         ::testing::Values(HostCase{"127.0.0.1:19081", true}, HostCase{"localhost:19081", true},
                                           HostCase{"LocalHost:19081", true}, HostCase{"127.0.0.1:19080", false},
                                           HostCase{"127.0.0.1", false}, HostCase{"localhost", false},
                                           HostCase{"evil.example:19081", false},
                                           HostCase{"localhost.evil.example:19081", false},
                                           HostCase{"127.0.0.2:19081", false}, HostCase{"[::1]:19081", false},
                                           HostCase{"127.0.0.1:019081", false}, HostCase{"127.0.0.1:19081x", false},
                                           HostCase{"127.0.0.1:", false}, HostCase{"", false}));

TEST(OriginRule, OnlyThePagesOwnOriginIsServedBesidesToolsWithoutOne) {
  EXPECT_EQ(classify_origin({}, kPage), OriginKind::None);
  EXPECT_EQ(classify_origin({"app://localhost"}, kPage), OriginKind::Page);
  // The match is exact, case included, and an Origin that is present but empty counts as foreign,
  // unlike an absent one.
  for (const char* other : {"https://evil.example", "null", "app://localhost.evil", "APP://LOCALHOST",
                            "http://127.0.0.1:19080", ""})
    EXPECT_EQ(classify_origin({other}, kPage), OriginKind::Foreign) << other;
  EXPECT_EQ(classify_origin({"app://localhost", "https://evil.example"}, kPage), OriginKind::Foreign);
}

using HeaderMap = std::map<std::string, std::string>;

// Sorting into a map makes the comparisons independent of the order in which the headers are
// produced.
HeaderMap as_map(const std::vector<std::pair<std::string, std::string>>& headers) {
  return HeaderMap(headers.begin(), headers.end());
}

// Vary is present in every combination, even for a refused origin, because the reply depends on
// those request headers.
TEST(CrossOriginHeaders, NeverAWildcardAndNoAllowHeadersForForeignOrigins) {
  const std::string vary = "origin, access-control-request-method, access-control-request-headers";
  EXPECT_EQ(as_map(cross_origin_headers(OriginKind::Page, true, kPage)),
            (HeaderMap{{"Access-Control-Allow-Origin", "app://localhost"},
                       {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
                       {"Access-Control-Allow-Headers", "content-type"},
                       {"Vary", vary}}));
  EXPECT_EQ(as_map(cross_origin_headers(OriginKind::Page, false, kPage)),
            (HeaderMap{{"Access-Control-Allow-Origin", "app://localhost"}, {"Vary", vary}}));
  EXPECT_EQ(as_map(cross_origin_headers(OriginKind::None, true, kPage)),
            (HeaderMap{{"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
                       {"Access-Control-Allow-Headers", "content-type"},
                       {"Vary", vary}}));
  EXPECT_EQ(as_map(cross_origin_headers(OriginKind::None, false, kPage)), (HeaderMap{{"Vary", vary}}));
  EXPECT_EQ(as_map(cross_origin_headers(OriginKind::Foreign, true, kPage)), (HeaderMap{{"Vary", vary}}));
}

}  // namespace
}  // namespace qk::http
