/*
 * Builds CSV text from JSON rows in memory. The keys of the first row fix the columns: later rows
 * are looked up by them, so their extra keys are left out.
 */
#include "services/exports/csv_export.h"

namespace qk::services {
namespace {

void append_cell(std::string& out, const nlohmann::json& value) {
  if (!value.is_string()) {
    out += value.dump();
    return;
  }
  const auto& text = value.get_ref<const std::string&>();
  if (text.find_first_of(",\"\n\r") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    // The text a "b", c becomes "a ""b"", c" with its outer quotes.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::optional<std::string> csv_text(const nlohmann::json& rows) {
  if (!rows.is_array() || rows.empty() || !rows.front().is_object()) return std::nullopt;
  std::vector<std::string> header;
  for (const auto& item : rows.front().items()) header.push_back(item.key());  // sorted by the object

  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) out += (i ? "," : "") + header[i];
  out += '\n';
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (i) out += ',';
      // A missing key leaves an empty cell but keeps its comma, so later cells stay under their
      // titles. A null value is written as null.
      if (const auto it = row.find(header[i]); it != row.end()) append_cell(out, *it);
    }
    out += '\n';
  }
  return out;
}

}  // namespace qk::services
