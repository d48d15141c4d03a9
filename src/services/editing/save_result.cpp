/*
 * Turns one keyword result into the texts for an image and the matching row update, then stores
 * them in that order. Everything is derived from the result before a lock is taken, so the locks
 * cover only the writes.
 */
#include "services/editing/save_result.h"

#include "services/editing/comment_record.h"
#include "services/editing/debug_text.h"
#include "services/editing/image_write.h"

#include <cstdio>

namespace qk::services {

using nlohmann::json;

std::string getty_save_debug_line(const std::string& title, const std::string& description,
                                  const std::vector<std::string>& keywords) {
  return "[DEBUG] save_single_image method 1 - title: " + title + ", description: " + description +
         ", keywords: " + debug_list(keywords);
}

asio::awaitable<json> save_single_image_body(EditingContext editing, std::int32_t method, std::string file_path,
                                             json result) {
  ImageTexts texts = image_texts_for(method, result);
  if (method == 1 || method == 4)
    print_line(stdout, getty_save_debug_line(texts.title, texts.description, texts.keywords));
  const std::string comment = record_text(save_record(method, result));
  // Built while `texts` is still whole, because its members are moved into the image write below.
  // Method 4 gives iskeywords 1 and isgetty 1, method 2 gives 0 for both.
  const json update = {{"title", texts.title},
                       {"keywords", join_keywords(texts.keywords, ",")},
                       {"description", texts.description},
                       {"UserComment", comment},
                       {"iskeywords", method == 2 ? 0 : 1},
                       {"isdone", 1},
                       {"isgetty", method == 1 || method == 4 ? 1 : 0},
                       {"method", method},
                       {"enorcn", result_language_flag(result)}};

  // The image lock comes first and the catalogue second. The language switch holds them in the
  // opposite order, which is why it may only try an image lock and never wait for one.
  const auto image_lock = co_await editing.image_locks.lock(file_path);
  ImageWrite write{file_path, std::move(texts.title), std::move(texts.description), std::move(texts.keywords),
                   comment};
  const auto failure = co_await write_image(editing.runtime, std::move(write));
  // Leaves before the catalogue is locked, so a failed image write does not reach the row.
  if (failure) co_return json{{"writefile", "error: " + *failure}};

  const auto catalogue = co_await editing.catalogue.lock();
  update_file_record(catalogue.connection(), file_path, update);
  co_return json{{"writefile", "success"}};
}

}  // namespace qk::services
