/*
 * Converts a catalogue row to JSON and then overrides only an absent comment; a stored empty
 * comment passes unchanged.
 */
#include "services/editing/edit_data.h"

namespace qk::services {

nlohmann::json edit_dialog_object(const std::optional<FileRecord>& row) {
  if (!row) return nlohmann::json::object();
  nlohmann::json object = row_object(*row);
  if (!row->usercomment) object["usercomment"] = "{}";
  return object;
}

}  // namespace qk::services
