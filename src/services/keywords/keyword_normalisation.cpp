/*
 * Rewrites a keyword result in place. Keyword lists are stripped of repeats and capped, a short
 * English title is lengthened, categories not on the agency lists give way to defaults, and
 * finally one language's members are copied to the common title, description and keywords. That
 * copy comes last so that it carries the cleaned values. The two yes-or-no checks only read, and
 * answer false for a value that is not an object.
 */
#include "services/keywords/keyword_normalisation.h"

#include "services/keywords/agency_categories.h"

#include <string>
#include <string_view>
#include <unordered_set>

namespace qk::services {
namespace {

using nlohmann::json;

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 character at `at` and moves past it; a malformed byte counts as one
// character that is not white space.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte's high bits give the length; 0 marks a byte that cannot start a character, such
  // as a stray continuation byte.
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: for E3 80 80 it is 0x0F, leaving 3, and two shifts by
  // six bits give 0x3000, the wide space that also separates words.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return c;
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const bool space = is_unicode_white_space(next_character(text, at));
    // A word is counted where it begins, so runs of spaces add nothing, and a Chinese title
    // without spaces is one word.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool is_listed_text(const json& value, bool (*listed)(std::string_view)) {
  return value.is_string() && listed(value.get_ref<const std::string&>());
}

bool hellorf_category_fits(const json& result) {
  const auto it = result.find("hellorf_category");
  // The array must have exactly two elements, but one listed name among them is enough.
  if (it == result.end() || !it->is_array() || it->size() != 2) return false;
  return is_listed_text((*it)[0], is_hellorf_category) || is_listed_text((*it)[1], is_hellorf_category);
}

void replace_distinct(json& result, const char* member, std::size_t limit) {
  const auto it = result.find(member);
  if (it != result.end() && it->is_array()) *it = distinct_texts(*it, limit);
}

// Step of the language choice: copies `source` into `target` when it has the wanted shape.
void choose(json& result, const char* target, const char* source, bool array) {
  const auto it = result.find(source);
  // A missing source, or one of the wrong type, leaves whatever the target already held.
  if (it == result.end()) return;
  if (!array && it->is_string()) {
    result[target] = *it;
  } else if (array && it->is_array()) {
    json texts = json::array();
    for (const json& element : *it)
      if (element.is_string()) texts.push_back(element);
    result[target] = std::move(texts);
  }
}

}  // namespace

json distinct_texts(const json& array, std::size_t limit) {
  json texts = json::array();
  // The views point into the strings of `array`, which must stay unchanged until the loop ends.
  // The first occurrence wins and order is kept: ["a", 1, "a", "b"] gives ["a", "b"].
  std::unordered_set<std::string_view> seen;
  for (const json& element : array) {
    if (texts.size() >= limit) break;
    if (!element.is_string()) continue;
    const auto& text = element.get_ref<const std::string&>();
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

bool keykeywords_in_keywords_cn(const json& result) {
  if (!result.is_object()) return false;
  const auto key = result.find("keykeywords");
  const auto cn = result.find("keywords_cn");
  if (key == result.end() || cn == result.end() || !key->is_array() || !cn->is_array()) return false;
  std::unordered_set<std::string_view> chinese;
  for (const json& element : *cn)
    if (element.is_string()) chinese.insert(element.get_ref<const std::string&>());
  for (const json& element : *key)
    if (element.is_string() && chinese.count(element.get_ref<const std::string&>()) > 0) return true;
  return false;
}

bool title_has_enough_words(const json& result) {
  if (!result.is_object()) return false;
  const auto title = result.find("title_en");
  return title != result.end() && title->is_string() && word_count(title->get_ref<const std::string&>()) >= 5;
}

void normalize_categories(json& result) {
  if (!result.is_object()) return;
  if (!hellorf_category_fits(result)) result["hellorf_category"] = default_hellorf_category();
  // A missing member reads as null, which is not a text, so it gets the default just as an
  // unlisted name does.
  if (!is_listed_text(result.value("adobe_category", json()), is_adobe_category))
    result["adobe_category"] = kDefaultAdobeCategory;
  if (!is_listed_text(result.value("shutterstock_category", json()), is_shutterstock_category))
    result["shutterstock_category"] = kDefaultShutterstockCategory;
}

void normalize_keyword_result(json& result, std::int32_t enorcn, std::int32_t method) {
  // The result must be an object or null here; writing a member to any other JSON value throws.
  if (result.is_null()) result = json::object();
  result["enorcn"] = enorcn;
  replace_distinct(result, "keywords_cn", kMaxChineseKeywords);
  replace_distinct(result, "keywords_en", kMaxEnglishKeywords);
  result["method"] = method;

  const auto cn = result.find("keywords_cn");
  // The check is also false when either list is missing, hence the separate test of `cn`. The list
  // has already lost its repeats, so the two entries taken differ; a shorter list gives fewer.
  if (!keykeywords_in_keywords_cn(result) && cn != result.end() && cn->is_array()) {
    json core = json::array();
    for (std::size_t i = 0; i < cn->size() && i < 2; ++i) core.push_back((*cn)[i]);
    result["keykeywords_cn"] = std::move(core);
  }

  const auto title = result.find("title_en");
  // A missing title fails the word check too, but is not created. The suffix has to be added
  // before the choice below, so that an English `title` includes it.
  if (!title_has_enough_words(result) && title != result.end() && title->is_string())
    title->get_ref<std::string&>() += kShortTitleSuffix;

  normalize_categories(result);

  // Only 1 selects the Chinese members; every other value selects the English ones.
  const bool chinese = enorcn == 1;
  choose(result, "title", chinese ? "title_cn" : "title_en", false);
  choose(result, "description", chinese ? "description_cn" : "description_en", false);
  choose(result, "keywords", chinese ? "keywords_cn" : "keywords_en", true);
}

void limit_getty_keywords(json& result, std::size_t limit) {
  if (!result.is_object()) return;
  replace_distinct(result, "keywords", limit);
}

}  // namespace qk::services
