/*
 * Rewrites images and their catalogue rows from one stored language to the other. translate_files
 * holds the catalogue, selects the rows whose flag is the opposite of the target and spawns a task
 * for each, with at most four writing at once. Each task runs switch_row, which takes the target
 * texts from the row's own record through switched_texts, writes the image and only then updates
 * the row. The tasks borrow locals of translate_files, so it waits for the latch to reach zero
 * before it reports or throws.
 */
#include "services/editing/language_switch.h"

#include "services/editing/comment_record.h"
#include "services/editing/debug_text.h"
#include "services/editing/image_write.h"

#include "runtime/async_semaphore.h"
#include "runtime/task_latch.h"
#include "base/bounded_json.h"

#include <cstdio>
#include <mutex>

namespace qk::services {
namespace {

using nlohmann::json;

void debug(const std::string& text) { print_line(stderr, "[DEBUG translation] " + text); }
void debug_query(const std::string& text) { print_line(stderr, "[DEBUG get_files_by_enorcn] " + text); }

// A missing key and a value of another type both answer nothing, so the get below never meets a
// type it would throw on.
std::optional<std::string> record_text_member(const json& record, const std::string& key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Elements that are not strings are dropped: ["a", 1, "b"] gives "a" and "b". An array without
// strings gives an empty list, which is not the same answer as a missing key.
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
  // The query looks for the language to leave: target 1 selects rows with enorcn = 0, target 0
  // those with enorcn = 1. A row already carrying the target flag is therefore not picked again.
  const int source_flag = target_flag == 1 ? 0 : 1;
  // The flag is one of two fixed digits, never outside text.
  const std::string query = "SELECT * FROM files WHERE method IN (0, 3) AND enorcn = " + std::to_string(source_flag);
  return connection.with([&](sqlite3* db) {
    debug_query(std::string("Button action: ") +
                (target_flag == 1 ? "en2cn (switch to Chinese)" : "cn2en (switch to English)"));
    debug_query("Query: " + query);
    debug_query("Looking for files with method IN (0, 3) AND enorcn = " + std::to_string(source_flag) +
                " (current language) to convert to " + (target_flag == 1 ? "Chinese" : "English"));
    // The rows are read out completely inside the callback, so the later row updates do not run in
    // the middle of this select.
    std::vector<FileRecord> rows;
    Statement select(db, query);
    while (select.step()) rows.push_back(read_file_record(select));
    debug_query("Found " + std::to_string(rows.size()) + " files to convert");
    return rows;
  });
}

// Only the keys of the target language are read: flag 1 takes title_cn, description_cn and
// keywords_cn, flag 0 the same names with _en. A missing text leaves its member empty without
// failing the record; only text that does not parse to an object does that.
std::optional<SwitchedTexts> switched_texts(const std::string& usercomment, std::int32_t target_flag) {
  json record = base::parse_json_bounded(usercomment);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  const std::string suffix = target_flag == 1 ? "_cn" : "_en";
  SwitchedTexts texts;
  texts.title = record_text_member(record, "title" + suffix);
  texts.description = record_text_member(record, "description" + suffix);
  texts.keywords = record_list_member(record, "keywords" + suffix);
  // Only the flag changes here. The texts of both languages stay in the record, which is what
  // makes a later switch back possible.
  record["enorcn"] = target_flag;
  texts.record = record_text(record);
  return texts;
}

namespace {

// How many images a switch writes at once: their syncs share the disk's journal commits.
constexpr std::size_t kWritesAtOnce = 4;

// Both flags are set when the image was written but its row update failed, so such a row counts as
// processed and as an error. For that reason the two totals can add up to more than the number of
// rows.
struct RowOutcome {
  bool written = false;
  bool failed = false;
};

// Switches one row while the caller holds the catalogue. Its diagnostic lines go out together
// when it ends, so the lines of rows written at the same time never mix.
asio::awaitable<RowOutcome> switch_row(EditingContext editing, CatalogueConnection& connection,
                                       const FileRecord& row, std::int32_t target_flag) {
  RowOutcome outcome;
  std::string lines;
  auto note = [&](const std::string& text) { lines += "[DEBUG translation] " + text + "\n"; };
  const std::string& path = row.filepath;
  note("Processing file: " + path);
  try {
    std::optional<SwitchedTexts> texts;
    if (!row.usercomment) {
      note("No usercomment for file: " + path);
    } else if (!(texts = switched_texts(*row.usercomment, target_flag))) {
      note("Failed to parse usercomment for file: " + path);
    }
    // Waiting for the image here could wait on a save that waits for the catalogue this switch
    // holds, so an image being written is reported instead.
    const auto image_lock = texts ? editing.image_locks.try_lock(path) : ImageWriteLocks::Guard();
    if (texts && !image_lock.holds()) note("Image is being written by another task, not switched: " + path);
    // An empty guard stands for two cases, no usable record and a busy image, and both fail the
    // row here. Past this test `texts` is known to hold a value.
    if (!image_lock.holds()) {
      outcome.failed = true;
    } else {
      note("Writing metadata to file: " + path);
      note("Writing title: " + debug_optional(texts->title) + ", description: " + debug_optional(texts->description) +
           ", keywords: " + debug_optional(texts->keywords));
      // A text that the record lacks in the target language is written as empty, to the image and
      // to the row alike, so the old language's text does not stay behind.
      const std::vector<std::string> keywords = texts->keywords.value_or(std::vector<std::string>{});
      ImageWrite write{path, texts->title.value_or(""), texts->description.value_or(""), keywords, texts->record};
      const auto failure = co_await write_image(editing.runtime, std::move(write));
      if (failure) {
        note("Failed to write metadata: " + *failure);
        outcome.failed = true;
      } else {
        note("Metadata written successfully");
        outcome.written = true;
        // The row is updated only after the image was written. If the write fails, the row keeps
        // its old flag and the next switch in the same direction selects it again.
        const json update = {{"UserComment", texts->record},
                             {"title", texts->title.value_or("")},
                             {"keywords", join_keywords(keywords, ", ")},
                             {"description", texts->description.value_or("")},
                             {"enorcn", target_flag}};
        // Caught separately so that `written` stays true: the image already has the new language
        // although its row does not.
        try {
          update_file_record(connection, path, update);
        } catch (const DatabaseError& e) {
          note("Failed to update database: " + std::string(e.what()));
          outcome.failed = true;
        }
      }
    }
  } catch (const std::exception& e) {
    // Turning the exception into a failed outcome lets the caller still count this row and count
    // down the latch; one bad image does not stop the others.
    note("Failed to switch file: " + path + ": " + e.what());
    outcome.failed = true;
  }
  // Drops the line feed after the last note. The string is never empty here, because the
  // "Processing file" note is added before anything can fail.
  lines.pop_back();
  print_line(stderr, lines);
  co_return outcome;
}

}  // namespace

asio::awaitable<json> translate_files(EditingContext editing, std::string target_lang) {
  debug(std::string(43, '='));
  debug("Starting translation, target_lang: " + target_lang);
  const std::int32_t target_flag = target_language_flag(target_lang);
  debug("target_enorcn: " + std::to_string(target_flag) + " (1=to Chinese, 0=to English)");

  // This guard has to outlive the spawned tasks, since they all update rows through its
  // connection.
  const auto catalogue = co_await editing.catalogue.lock();
  const std::vector<FileRecord> rows = get_files_by_enorcn(catalogue.connection(), target_flag);
  debug("Found " + std::to_string(rows.size()) + " files to process");
  if (rows.empty()) {
    debug("No files to process, returning false");
    // Nothing to switch is an ordinary answer, the JSON value false, and not a
    // LanguageSwitchFailure.
    co_return false;
  }
  for (const auto& row : rows)
    debug("File: " + row.filepath + ", method: " + optional_method(row.method) +
          ", enorcn: " + std::to_string(row.enorcn));

  // Guards both counters, which tasks that end at the same time would otherwise change together.
  std::mutex counts_mutex;
  std::size_t processed = 0;
  std::size_t failed = 0;
  runtime::AsyncSemaphore slots(kWritesAtOnce);
  runtime::TaskLatch all_done(rows.size());
  for (const auto& row : rows) {
    // The slot is taken before the task is spawned, so the loop itself pauses. With ten rows, four
    // start at once and the fifth waits until one of them releases its slot.
    auto slot = co_await slots.acquire();
    // The slot moves into the task because the loop's variable ends with this iteration. The rest
    // is captured by reference and stays valid only because of the wait after the loop; `row`
    // refers to an element of `rows`, which must not change meanwhile.
    editing.runtime.spawn([&, slot = std::move(slot)]() mutable -> asio::awaitable<void> {
      const RowOutcome outcome = co_await switch_row(editing, catalogue.connection(), row, target_flag);
      {
        std::lock_guard lock(counts_mutex);
        processed += outcome.written ? 1 : 0;
        failed += outcome.failed ? 1 : 0;
      }
      // The slot goes back before the count-down, because the last count-down lets translate_files
      // go on and destroy the semaphore, the mutex and the counters. Nothing that uses those
      // locals may follow it.
      slot.release();
      all_done.count_down();
    });
  }
  co_await all_done.wait();
  debug("Completed: processed=" + std::to_string(processed) + ", errors=" + std::to_string(failed));
  // Thrown only after each row was tried, so images that were switched stay switched. With 2
  // failures among 10 rows the text names both numbers.
  if (failed > 0) throw LanguageSwitchFailure(language_switch_failure_text(failed, rows.size()));
  co_return true;
}

}  // namespace qk::services
