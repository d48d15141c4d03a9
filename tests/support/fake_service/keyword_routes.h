#pragma once
#include "support/fake_service/fake_web_service.h"

#include <string>

namespace qk::test {

// The paths of the user's keyword service.
namespace keyword_paths {
inline constexpr const char* kNormal = "/normal";
inline constexpr const char* kGetty = "/getty";
inline constexpr const char* kPrompt = "/prompt";
inline constexpr const char* kNormalEnhanced = "/normalEnhanced";
inline constexpr const char* kGettyEnhanced = "/gettyEnhanced";
}  // namespace keyword_paths

// A plausible keyword result of the method served at `path`: bilingual texts, keywords and
// categories for the normal paths, one language for the Getty paths, five prompts for /prompt.
nlohmann::json plausible_keyword_result(const std::string& path);

// The keyword service's reply carrying `result` ({"message": "ok", "result": result}).
ScriptedReply keyword_reply(const nlohmann::json& result);

// `count` keyword texts in which every fourth repeats an earlier one.
nlohmann::json keywords_with_repeats(int count);

// Adds the five keyword routes, each answering its plausible result.
void add_keyword_routes(FakeWebService& service);

}  // namespace qk::test
