/*
 * Prepares canned keyword results and serves them from the fake as POST routes. The path alone
 * picks the shape of a result; the request body is not looked at. Results are built once at
 * registration, then wrapped in a fresh reply for each request.
 */
#include "support/fake_service/keyword_routes.h"

namespace qk::test {

using nlohmann::json;

// Paths other than the prompt and Getty ones fall through to the bilingual result. "kite" is
// listed twice in the keyword lists, so a caller that drops duplicates has one to drop.
json plausible_keyword_result(const std::string& path) {
  using namespace keyword_paths;
  if (path == kPrompt)
    return {{"prompt1", "a red kite over green hills, golden hour"},
            {"prompt2", "wide landscape, soft morning light"},
            {"prompt3", "kite string in focus, shallow depth of field"},
            {"prompt4", "children running in a meadow"},
            {"prompt5", "minimalist sky with a single kite"},
            {"message", "ok"}};
  if (path == kGetty || path == kGettyEnhanced)
    return {{"title", "Red kite flying over green hills"},
            {"description", "A red kite flies high above rolling green hills on a sunny day."},
            {"keywords", {"kite", "red", "hills", "sky", "summer", "kite"}},
            {"message", "ok"}};
  return {{"title_en", "Red kite"},
          {"title_cn", "红色风筝"},
          {"description_en", "A red kite above green hills."},
          {"description_cn", "绿色山丘上空的红色风筝。"},
          {"keywords_en", {"kite", "red", "hills", "sky", "kite"}},
          {"keywords_cn", {"风筝", "红色", "山丘", "天空"}},
          {"keykeywords", {"风筝"}},
          {"keykeywords_en", {"kite"}},
          {"keykeywords_cn", {"风筝"}},
          {"coreKeywords", {"kite"}},
          {"hellorf_category", {"自然", "户外"}},
          {"adobe_category", "Landscapes"},
          {"shutterstock_category", "Nature"},
          {"message", "ok"}};
}

ScriptedReply keyword_reply(const json& result) { return ScriptedReply::json({{"message", "ok"}, {"result", result}}); }

json keywords_with_repeats(int count) {
  json keywords = json::array();
  // Each index with remainder 3 takes its predecessor's number: a count of 8 gives 0, 1, 2, 2, 4,
  // 5, 6, 6. A count of zero gives an empty array, not null.
  for (int i = 0; i < count; ++i) keywords.push_back("keyword " + std::to_string(i % 4 == 3 ? i - 1 : i));
  return keywords;
}

void add_keyword_routes(FakeWebService& service) {
  using namespace keyword_paths;
  // The handler owns its result, so it does not depend on the loop variable afterwards.
  for (const char* path : {kNormal, kGetty, kPrompt, kNormalEnhanced, kGettyEnhanced})
    service.route("POST", path, [result = plausible_keyword_result(path)](const RecordedRequest&) {
      return keyword_reply(result);
    });
}

}  // namespace qk::test
