#include "services/editing/language_switch.h"

#include "services/editing/comment_record.h"
#include "services/editing/debug_text.h"
#include "services/editing/image_write.h"

#include <cstdio>

namespace qk::services {
namespace {

using nlohmann::json;

void debug(const std::string& text) { print_line(stderr, "[DEBUG translation] " + text); }
void debug_query(const std::string& text) { print_line(stderr, "[DEBUG get_files_by_enorcn] " + text); }

std::optional<std::string> record_text_member(const json& record, const std::string& key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> record_list_member(const json& record, const std::string& key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& element : *it)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

std::string optional_method(const std::optional<std::int32_t>& method) {
  return method ? "Some(" + std::to_string(*method) + ")" : "None";
}

}  // namespace

std::int32_t target_language_flag(const std::string& target_lang) { return target_lang == "cn" ? 1 : 0; }

std::string language_switch_failure_text(std::size_t failed, std::size_t total) {
  return "语言切换失败：共 " + std::to_string(total) + " 个文件，其中 " + std::to_string(failed) + " 个未能切换";
}

std::vector<FileRecord> get_files_by_enorcn(CatalogueConnection& connection, std::int32_t target_flag) {
  const int source_flag = target_flag == 1 ? 0 : 1;
  // The flag is one of two fixed digits, never outside text.
  const std::string query = "SELECT * FROM files WHERE method IN (0, 3) AND enorcn = " + std::to_string(source_flag);
  return connection.with([&](sqlite3* db) {
    debug_query(std::string("Button action: ") +
                (target_flag == 1 ? "en2cn (switch to Chinese)" : "cn2en (switch to English)"));
    debug_query("Query: " + query);
    debug_query("Looking for files with method IN (0, 3) AND enorcn = " + std::to_string(source_flag) +
                " (current language) to convert to " + (target_flag == 1 ? "Chinese" : "English"));
    std::vector<FileRecord> rows;
    Statement select(db, query);
    while (select.step()) rows.push_back(read_file_record(select));
    debug_query("Found " + std::to_string(rows.size()) + " files to convert");
    return rows;
  });
}

std::optional<SwitchedTexts> switched_texts(const std::string& usercomment, std::int32_t target_flag) {
  json record = json::parse(usercomment, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  const std::string suffix = target_flag == 1 ? "_cn" : "_en";
  SwitchedTexts texts;
  texts.title = record_text_member(record, "title" + suffix);
  texts.description = record_text_member(record, "description" + suffix);
  texts.keywords = record_list_member(record, "keywords" + suffix);
  record["enorcn"] = target_flag;
  texts.record = record_text(record);
  return texts;
}

asio::awaitable<json> translate_files(EditingContext editing, std::string target_lang) {
  debug(std::string(43, '='));
  debug("Starting translation, target_lang: " + target_lang);
  const std::int32_t target_flag = target_language_flag(target_lang);
  debug("target_enorcn: " + std::to_string(target_flag) + " (1=to Chinese, 0=to English)");

  const auto catalogue = co_await editing.catalogue.lock();
  const std::vector<FileRecord> rows = get_files_by_enorcn(catalogue.connection(), target_flag);
  debug("Found " + std::to_string(rows.size()) + " files to process");
  if (rows.empty()) {
    debug("No files to process, returning false");
    co_return false;
  }
  for (const auto& row : rows)
    debug("File: " + row.filepath + ", method: " + optional_method(row.method) +
          ", enorcn: " + std::to_string(row.enorcn));

  std::size_t processed = 0;
  std::size_t failed = 0;
  for (const auto& row : rows) {
    const std::string& path = row.filepath;
    debug("Processing file: " + path);
    if (!row.usercomment) {
      debug("No usercomment for file: " + path);
      ++failed;
      continue;
    }
    std::optional<SwitchedTexts> texts = switched_texts(*row.usercomment, target_flag);
    if (!texts) {
      debug("Failed to parse usercomment for file: " + path);
      ++failed;
      continue;
    }
    // The catalogue is held: waiting for the image here could wait on a save that waits for the
    // catalogue, so a busy image is reported instead.
    const auto image_lock = editing.image_locks.try_lock(path);
    if (!image_lock.holds()) {
      debug("Image is being written by another task, not switched: " + path);
      ++failed;
      continue;
    }
    debug("Writing metadata to file: " + path);
    debug("Writing title: " + debug_optional(texts->title) + ", description: " + debug_optional(texts->description) +
          ", keywords: " + debug_optional(texts->keywords));
    const std::string keyword_text = join_keywords(texts->keywords.value_or(std::vector<std::string>{}), ", ");
    ImageWrite write{path, texts->title.value_or(""), texts->description.value_or(""),
                     texts->keywords.value_or(std::vector<std::string>{}), texts->record};
    const auto failure = co_await write_image(editing.runtime, std::move(write));
    if (failure) {
      debug("Failed to write metadata: " + *failure);
      ++failed;
      continue;
    }
    debug("Metadata written successfully");
    ++processed;
    const json update = {{"UserComment", texts->record},
                         {"title", texts->title.value_or("")},
                         {"keywords", keyword_text},
                         {"description", texts->description.value_or("")},
                         {"enorcn", target_flag}};
    try {
      update_file_record(catalogue.connection(), path, update);
    } catch (const DatabaseError& e) {
      debug("Failed to update database: " + std::string(e.what()));
      ++failed;
    }
  }
  debug("Completed: processed=" + std::to_string(processed) + ", errors=" + std::to_string(failed));
  if (failed > 0) throw LanguageSwitchFailure(language_switch_failure_text(failed, rows.size()));
  co_return true;
}

}  // namespace qk::services
