#pragma once
#include <cstdint>
#include <string_view>

namespace qk::services {

// One keyword method of the user's keyword service: the path appended to the service address,
// the server-side function named in the request, and whether the user's hint is sent.
struct KeywordMethod {
  std::int32_t code;
  std::string_view path;
  std::string_view function;
  bool sends_preinput;
};

inline constexpr std::int32_t kMethodNormal = 0;
inline constexpr std::int32_t kMethodGetty = 1;
inline constexpr std::int32_t kMethodPrompt = 2;
inline constexpr std::int32_t kMethodNormalEnhanced = 3;
inline constexpr std::int32_t kMethodGettyEnhanced = 4;

// The method of a code 0 to 4; null for every other code.
const KeywordMethod* find_keyword_method(std::int32_t code);

}  // namespace qk::services
