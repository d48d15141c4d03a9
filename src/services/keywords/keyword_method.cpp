/*
 * Looks up a method's path, function name and hint flag in a constant table.
 */
#include "services/keywords/keyword_method.h"

#include <array>

namespace qk::services {
namespace {

constexpr std::array<KeywordMethod, 5> kMethods = {{
    {kMethodNormal, "/normal", "chinesegetkeywords", true},
    {kMethodGetty, "/getty", "gettytallowmere1", true},
    {kMethodPrompt, "/prompt", "getprompt", false},
    {kMethodNormalEnhanced, "/normalEnhanced", "chinesegetkeywords", true},
    {kMethodGettyEnhanced, "/gettyEnhanced", "gettytallowmere1", true},
}};

}  // namespace

const KeywordMethod* find_keyword_method(std::int32_t code) {
  // The code is compared, not used as an index, so rows may be reordered; the returned pointer
  // stays valid throughout the run.
  for (const KeywordMethod& method : kMethods)
    if (method.code == code) return &method;
  return nullptr;
}

}  // namespace qk::services
