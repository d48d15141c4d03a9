#pragma once
#include "services/catalogue/sqlite_service.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace qk::services {

// What the edit dialog receives of one image: the row's 17 columns, with a missing comment sent
// as the text "{}" so that the dialog always finds a record to parse; {} when there is no row.
nlohmann::json edit_dialog_object(const std::optional<FileRecord>& row);

}  // namespace qk::services
