#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qk::services {

// The CSV text of sheet rows (a JSON array): a header of the first row object's keys in byte
// order, then one line per row object with one cell per header key; every line ends in a line
// feed. A text with a comma, a double quote, a line feed or a carriage return is quoted with its
// quotes doubled; other texts stand as they are; any other value is its compact JSON text.
// Nothing when the array is empty or its first element is not an object.
std::optional<std::string> csv_text(const nlohmann::json& rows);

}  // namespace qk::services
