#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk::services {

// A failure of the workbook writer; what() is its text.
class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the one worksheet of an export.
inline constexpr const char* kXlsxSheetName = "工作表1";

// The fixed column titles of the HelloRF layout, in order.
const std::vector<std::string>& hellorf_titles();

// The column titles of a sheet: the HelloRF titles, or the first row object's keys in byte
// order. Nothing when the key layout has no first object to take them from.
std::optional<std::vector<std::string>> xlsx_header(const nlohmann::json& rows, bool hellorf);

// Writes one worksheet: the titles in row 0, then each row object of `rows` (other elements are
// skipped) with its value under each title. Texts are text cells, numbers and booleans keep
// their kind, anything else is blank; text and blank cells carry the text number format "@".
// The file at `path` is replaced as a whole or not at all. Throws XlsxError or utils::FileWriteError.
void write_xlsx(const std::string& path, const std::vector<std::string>& titles, const nlohmann::json& rows);

}  // namespace qk::services
