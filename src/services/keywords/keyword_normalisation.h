#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace qk::services {

inline constexpr std::size_t kMaxChineseKeywords = 30;
inline constexpr std::size_t kMaxEnglishKeywords = 49;
inline constexpr const char* kShortTitleSuffix = " Very good content.";

// The distinct texts among the elements of an array, each once, in the order of their first
// appearance, at most `limit` of them; elements that are not texts are dropped.
nlohmann::json distinct_texts(const nlohmann::json& array, std::size_t limit);

// True when `keykeywords` and `keywords_cn` are both arrays sharing at least one text.
bool keykeywords_in_keywords_cn(const nlohmann::json& result);

// True when `title_en` is a text of at least five words separated by Unicode white space.
bool title_has_enough_words(const nlohmann::json& result);

// Puts each agency category onto its agency's list, or that list's default.
void normalize_categories(nlohmann::json& result);

// Brings a normal method's keyword result (an object, or null which becomes an object) into
// the shape the save and the page expect. `enorcn` 1 chooses the Chinese texts.
void normalize_keyword_result(nlohmann::json& result, std::int32_t enorcn, std::int32_t method);

// A Getty result's keyword list: distinct texts, at most `limit`; nothing else changes.
void limit_getty_keywords(nlohmann::json& result, std::size_t limit);

}  // namespace qk::services
