#pragma once
#include "services/catalogue/sqlite_service.h"
#include "services/editing/editing_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk::services {

// A language switch that left at least one image unswitched; what() is the text the page shows.
class LanguageSwitchFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The language flag a switch goes to: 1 (Chinese) exactly for "cn", 0 (English) for any other text.
std::int32_t target_language_flag(const std::string& target_lang);

// The finished rows of the normal methods (0, 3) that are in the other language than `target_flag`.
std::vector<FileRecord> get_files_by_enorcn(CatalogueConnection& connection, std::int32_t target_flag);

// What a switch writes for one row, taken from its stored record.
struct SwitchedTexts {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> keywords;
  std::string record;  // the stored record with `enorcn` set to the target, as stored text
};

// The target language's texts of a stored record; nothing when the text is not a JSON object.
std::optional<SwitchedTexts> switched_texts(const std::string& usercomment, std::int32_t target_flag);

// Switches every finished image of the normal methods to the language of `target_lang`, from the
// bilingual record of its row: the image's title, description, keywords and record, then its
// row. Holds the catalogue for the whole run. An image whose record is missing or unreadable,
// whose write lock is busy, or whose write fails keeps its file and its row; each such image and
// each failed row update gets a line on standard error.
// Answers false when no row needed switching, true when every selected image was switched.
// Throws LanguageSwitchFailure when any was not, DatabaseError when the selection fails.
asio::awaitable<nlohmann::json> translate_files(EditingContext editing, std::string target_lang);

// The failure text of a run in which `failed` of `total` images were not switched.
std::string language_switch_failure_text(std::size_t failed, std::size_t total);

}  // namespace qk::services
