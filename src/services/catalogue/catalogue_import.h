#pragma once
#include "services/catalogue/sqlite_service.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qk::services {

// How an image's catalogue row is derived from its path and from the flat field object that
// the metadata bridge reads.

// True exactly for the marker texts that the program's own comment record carries.
bool is_own_comment_marker(std::string_view marker);

// The row written before the image's metadata is read: name, path and type from the path.
NewFileRecord preliminary_row(const std::string& path);

// The row with the image's metadata. `diagnostics` receives the lines that describe how the
// comment was read.
NewFileRecord final_row(const std::string& path, const nlohmann::json& tags, std::vector<std::string>& diagnostics);

// A field "ImageWidth"/"ImageHeight": a text of an optional sign and decimal digits that fits
// a signed 32-bit integer.
std::optional<std::int32_t> parse_dimension(const nlohmann::json& value);

// The comment as the import's diagnostics show it: Some("<first 20 bytes, escaped>") or None.
std::string comment_preview(const std::optional<std::string>& comment);

}  // namespace qk::services
