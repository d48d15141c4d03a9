#pragma once
#include "services/catalogue/sqlite_service.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qk::services {

// Every `filepath` of the catalogue, in the order the table gives them.
std::vector<std::string> catalogue_file_paths(CatalogueConnection& connection);

// The new path of an image: in the same folder, the 40 lowercase hexadecimal digits of the SHA-1
// digest of the path text, then "." and the old extension when it has a non-empty one. Nothing
// when the path does not end in a file name.
std::optional<std::string> digest_path(const std::string& path);

// Renames one image to its digest path without ever replacing a file (a file already at the new
// path makes this an error and both files stay). Answers the result element:
// {"status": "success", "filePath": new path} or {"status": "error", "filePath": path,
// "message": "Invalid file path" or the system's text}.
nlohmann::json rename_to_digest(const std::string& path);

// Moves `from` to `to` unless something exists at `to`. Answers 0 or the error number.
int move_without_replacing(const std::string& from, const std::string& to);

}  // namespace qk::services
