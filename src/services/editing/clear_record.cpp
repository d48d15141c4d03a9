/*
 * Builds the cleared record's text once and stores that same text first in the image, then in its
 * catalogue row.
 */
#include "services/editing/clear_record.h"

#include "services/editing/comment_record.h"
#include "services/editing/image_write.h"

namespace qk::services {

using nlohmann::json;

asio::awaitable<json> remove_metadata_body(EditingContext editing, std::string file_path) {
  const std::string comment = record_text(cleared_record());
  const json reset = {{"title", ""},   {"keywords", ""}, {"description", ""}, {"UserComment", comment},
                      {"iskeywords", 0}, {"isdone", 0},    {"isgetty", 0},      {"method", 1},
                      {"enorcn", 0}};

  // Taken before the catalogue lock and, as locals are destroyed in reverse order, released after
  // it, so no other holder of this image's lock runs between the two writes.
  const auto image_lock = co_await editing.image_locks.lock(file_path);
  ImageWrite write{file_path, "", "", {}, comment};
  const auto failure = co_await write_image(editing.runtime, std::move(write));
  if (failure) co_return json("error: " + *failure);

  const auto catalogue = co_await editing.catalogue.lock();
  update_file_record(catalogue.connection(), file_path, reset);
  co_return json("success");
}

}  // namespace qk::services
