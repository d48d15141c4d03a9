#pragma once
#include "services/editing/editing_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace qk::services {

// Takes one image back to the unfinished state: the image gets the cleared record as its comment
// (its title, description and keywords stay, since empty values leave them in place), then its
// row gets empty texts, the cleared record and the flags of an unfinished image. Holds the
// image's write lock from the file write to the end of the row update.
// Answers the JSON text "success", or "error: " + the write's failure text (the row is then left
// as it was). Throws DatabaseError when the row update fails after the image was written.
asio::awaitable<nlohmann::json> remove_metadata_body(EditingContext editing, std::string file_path);

}  // namespace qk::services
