#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qk::services {

// The program's own record that goes with every finished image: one compact JSON object with its
// keys in byte order, stored in the image's EXIF and XMP user comments and in the catalogue's
// `usercomment` column. Its marker member is "tallowmere".

// Reading a keyword result. A key is looked up only when the result is a JSON object.
// The value of `key` when it is a JSON string; the empty text otherwise.
std::string result_text(const nlohmann::json& result, const char* key);
// The JSON strings of the array at `key`, in order, other elements dropped; empty when `key` is
// not an array.
std::vector<std::string> result_text_list(const nlohmann::json& result, const char* key);
// `enorcn` when it is a JSON integer in the signed 64-bit range, as its low 32 bits; 0 otherwise.
std::int32_t result_language_flag(const nlohmann::json& result);

// The title, description and keywords that a save writes into the image.
struct ImageTexts {
  std::string title;
  std::string description;
  std::vector<std::string> keywords;
};

// The Getty methods (1, 4) take `title`, `description` and `keywords` (falling back on the
// English members); every other method the Chinese members when the language flag is 1, else
// the English ones.
ImageTexts image_texts_for(std::int32_t method, const nlohmann::json& result);

// The record a save writes for a method code and a keyword result: the normal form (0, 3), the
// Getty form (1, 4) or the prompt form (every other code), as an object.
nlohmann::json save_record(std::int32_t method, const nlohmann::json& result);

// The record of an image taken back to the unfinished state.
nlohmann::json cleared_record();

// The stored text of a record: compact, keys in byte order, only quotes, backslashes and control
// characters escaped. Ill-formed UTF-8 in a text comes out as U+FFFD.
std::string record_text(const nlohmann::json& record);

}  // namespace qk::services
