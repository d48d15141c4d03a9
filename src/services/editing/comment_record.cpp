/*
 * Turns a keyword result and a method code into the texts for an image and the JSON record kept
 * with it. The readers tolerate a result of any shape: a missing key or a wrong type gives an
 * empty text, an empty list or 0. The method code picks the form of the record; the Getty form
 * takes its texts from image_texts_for, so that image and record agree, and optional members are
 * added last. record_text then serializes whichever record was built.
 */
#include "services/editing/comment_record.h"

#include <initializer_list>
#include <limits>

namespace qk::services {
namespace {

using nlohmann::json;

constexpr const char* kMarker = "tallowmere";

// The pointer refers into `result`, so it is valid only while that object lives unchanged. A key
// holding JSON null still gives a non-null pointer, so presence says nothing about the type.
const json* member(const json& result, const char* key) {
  if (!result.is_object()) return nullptr;
  const auto it = result.find(key);
  return it == result.end() ? nullptr : &*it;
}

json text_array(const std::vector<std::string>& texts) {
  json array = json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

bool is_getty(std::int32_t method) { return method == 1 || method == 4; }
bool is_normal(std::int32_t method) { return method == 0 || method == 3; }

// The first of `keys` that the result has (a null value counts as had).
const json* first_present(const json& result, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const json* value = member(result, key)) return value;
  return nullptr;
}

// hellorf_category and the keyword members are copied with whatever JSON type they have, null
// included, while the two category texts are left out when they are empty or not strings.
void add_optional_members(json& record, std::int32_t method, const json& result) {
  if (const json* hellorf = member(result, "hellorf_category")) record["hellorf_category"] = *hellorf;
  for (const char* key : {"adobe_category", "shutterstock_category"}) {
    std::string text = result_text(result, key);
    if (!text.empty()) record[key] = std::move(text);
  }
  if (is_normal(method))
    if (const json* key_cn = member(result, "keykeywords_cn")) record["keykeywords_cn"] = *key_cn;
  // The order is the preference: a null coreKeywords still wins over a filled keykeywords_cn.
  // Methods outside the normal form can get coreKeywords from keykeywords_cn although that key
  // itself is not stored for them.
  if (const json* core = first_present(result, {"coreKeywords", "keykeywords_cn", "keykeywords_en"}))
    record["coreKeywords"] = *core;
}

}  // namespace

std::string result_text(const json& result, const char* key) {
  const json* value = member(result, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::vector<std::string> result_text_list(const json& result, const char* key) {
  std::vector<std::string> texts;
  const json* value = member(result, key);
  if (value == nullptr || !value->is_array()) return texts;
  for (const auto& element : *value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

std::int32_t result_language_flag(const json& result) {
  const json* value = member(result, "enorcn");
  if (value == nullptr) return 0;
  // Unsigned is tested first because is_number_integer is true for unsigned values too, and
  // reading those as int64 could wrap a huge one.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    // Keeps the low 32 bits: 4294967297 (2^32 + 1) becomes 1 and so selects the Chinese texts.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  }
  if (value->is_number_integer())
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->get<std::int64_t>()));
  return 0;
}

ImageTexts image_texts_for(std::int32_t method, const json& result) {
  if (is_getty(method)) {
    const json* title = member(result, "title");
    const json* description = member(result, "description");
    const json* keywords = member(result, "keywords");
    // The fallback depends on the type, not the content: with title "" and title_en "Cat" the
    // title stays empty. Each of the three members falls back on its own.
    return {title != nullptr && title->is_string() ? title->get<std::string>() : result_text(result, "title_en"),
            description != nullptr && description->is_string() ? description->get<std::string>()
                                                                : result_text(result, "description_en"),
            result_text_list(result, keywords != nullptr && keywords->is_array() ? "keywords" : "keywords_en")};
  }
  if (result_language_flag(result) == 1)
    return {result_text(result, "title_cn"), result_text(result, "description_cn"),
            result_text_list(result, "keywords_cn")};
  return {result_text(result, "title_en"), result_text(result, "description_en"),
          result_text_list(result, "keywords_en")};
}

json save_record(std::int32_t method, const json& result) {
  json record = json::object();
  record[kMarker] = kMarker;
  record["method"] = method;
  record["isdone"] = 1;
  if (is_normal(method)) {
    // These keys are written even when the result lacks them, as empty texts, so a normal record
    // has them whatever the result held.
    for (const char* key : {"title_en", "title_cn", "description_en", "description_cn", "message"})
      record[key] = result_text(result, key);
    for (const char* key : {"keywords_en", "keywords_cn"}) record[key] = text_array(result_text_list(result, key));
    record["iskeywords"] = 1;
    record["isgetty"] = 0;
    record["enorcn"] = result_language_flag(result);
  } else if (is_getty(method)) {
    ImageTexts texts = image_texts_for(method, result);
    record["title"] = std::move(texts.title);
    record["description"] = std::move(texts.description);
    record["keywords"] = text_array(texts.keywords);
    record["iskeywords"] = 1;
    record["isgetty"] = 1;
    record["enorcn"] = 0;
  } else {
    for (const char* key : {"prompt1", "prompt2", "prompt3", "prompt4", "prompt5"})
      record[key] = result_text(result, key);
    record["iskeywords"] = 0;
    record["isgetty"] = 0;
    record["enorcn"] = 0;
  }
  add_optional_members(record, method, result);
  return record;
}

json cleared_record() {
  json record = json::object();
  record[kMarker] = kMarker;
  // Both the Getty and the normal key names are blanked, so a reader of either form finds its
  // texts present but empty.
  for (const char* key : {"title", "description", "title_en", "title_cn", "description_en", "description_cn"})
    record[key] = "";
  for (const char* key : {"keywords", "keywords_en", "keywords_cn"}) record[key] = json::array();
  record["method"] = 1;
  for (const char* key : {"iskeywords", "isgetty", "enorcn", "isdone"}) record[key] = 0;
  return record;
}

// The replace handler matters: the default strict one throws on ill-formed UTF-8, so one bad byte
// in a text would fail the whole call.
std::string record_text(const json& record) {
  // nlohmann::json keeps object members in std::map order, which compares keys byte by byte.
  return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace qk::services
