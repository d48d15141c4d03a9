/*
 * Checks how a keyword request is put together: the secured service address, the method's path,
 * the file name and the JSON body. The table-driven tests run their rows through one function and
 * stream the input on failure, so a failing row can be told from the others. Expected JSON is
 * compared as whole text, which makes key order, spacing and escaping part of what is held fixed.
 */
#include "services/keywords/keyword_method.h"
#include "services/keywords/keyword_request.h"

#include <gtest/gtest.h>

#include <string>

namespace qk::services {
namespace {

TEST(ServiceAddress, EveryPlainSchemeBecomesSecure) {
  struct Case {
    std::string stored;
    std::string used;
  };
  // The rewrite is not limited to the start: the row with a query has both of its addresses
  // changed. In the last row the match begins at index 4, so the four letters before it stay.
  const Case cases[] = {
      {"http://kw.example", "https://kw.example"},
      {"https://kw.example", "https://kw.example"},
      {"http://a.example/?next=http://b.example", "https://a.example/?next=https://b.example"},
      {"HTTP://kw.example", "HTTP://kw.example"},  // only the exact lower-case text is rewritten
      {"http://kw.example/", "https://kw.example/"},
      {"", ""},
      {"httphttp://://x", "httphttps://://x"},
  };
  for (const Case& c : cases) EXPECT_EQ(secure_service_address(c.stored), c.used) << c.stored;
}

TEST(ServiceAddress, MethodPathIsAppendedWithoutSeparatorChanges) {
  // The address keeps its trailing slash and the path brings its own, so the double slash is the
  // expected result.
  EXPECT_EQ(secure_service_address("http://kw.example/") + std::string(find_keyword_method(1)->path),
            "https://kw.example//getty");
}

TEST(KeywordFileName, IsTheLastComponentOrUnknown) {
  struct Case {
    std::string path;
    std::string name;
  };
  // Trailing slashes and "." components are passed over to reach a name, but ".." is not resolved.
  // Bytes that are not valid UTF-8 also give "unknown".
  const Case cases[] = {
      {"/pics/a.jpg", "a.jpg"},
      {"/pics/folder/", "folder"},
      {"/pics/./", "pics"},
      {"a.jpg", "a.jpg"},
      {"/pics/..", "unknown"},
      {"/", "unknown"},
      {"", "unknown"},
      {"/pics/\xff\xfe.jpg", "unknown"},
      {"/pics/图片 1.png", "图片 1.png"},
      {"/pics/a\\b.jpg", "a\\b.jpg"},  // a backslash is part of a Linux file name
  };
  for (const Case& c : cases) EXPECT_EQ(keyword_file_name(c.path), c.name) << c.path;
}

TEST(KeywordRequestBody, IsCompactSortedAndCarriesTheHintOnlyWhereTheMethodSendsIt) {
  const KeywordRequestBody body{"QUJD", "a.jpg", "image/jpeg", "sky \"blue\"", "u1"};
  struct Case {
    std::int32_t method;
    std::string json;
  };
  const std::string head = R"({"base64Image":"QUJD","filename":"a.jpg","function":)";
  // Codes 0 and 3 send the same function name, as do 1 and 4; their paths tell them apart. Code 2
  // leaves the preinput key out altogether.
  const Case cases[] = {
      {0, head + R"("chinesegetkeywords","imageType":"image/jpeg","preinput":"sky \"blue\"","userid":"u1"})"},
      {1, head + R"("gettytallowmere1","imageType":"image/jpeg","preinput":"sky \"blue\"","userid":"u1"})"},
      {2, head + R"("getprompt","imageType":"image/jpeg","userid":"u1"})"},
      {3, head + R"("chinesegetkeywords","imageType":"image/jpeg","preinput":"sky \"blue\"","userid":"u1"})"},
      {4, head + R"("gettytallowmere1","imageType":"image/jpeg","preinput":"sky \"blue\"","userid":"u1"})"},
  };
  for (const Case& c : cases) {
    const KeywordMethod* method = find_keyword_method(c.method);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(keyword_request_json(*method, body), c.json) << c.method;
  }
}

TEST(KeywordMethods, PathsAndOnlyFiveCodes) {
  const char* paths[] = {"/normal", "/getty", "/prompt", "/normalEnhanced", "/gettyEnhanced"};
  for (std::int32_t code = 0; code < 5; ++code) EXPECT_EQ(find_keyword_method(code)->path, paths[code]);
  for (std::int32_t code : {-1, 5, 7}) EXPECT_EQ(find_keyword_method(code), nullptr) << code;
}

TEST(KeywordRequestBody, NonAsciiTextTravelsAsUtf8) {
  const KeywordRequestBody body{"", "图.jpg", "image/jpeg", "天空", "u"};
  const std::string json = keyword_request_json(*find_keyword_method(0), body);
  EXPECT_NE(json.find("\"图.jpg\""), std::string::npos);
  EXPECT_NE(json.find("\"天空\""), std::string::npos);
}

}  // namespace
}  // namespace qk::services
