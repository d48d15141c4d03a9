/*
 * Writes JSON rows as a one-sheet workbook through libxlsxwriter. xlsx_header settles the column
 * titles, and write_xlsx uses them both as the first line and as the keys to look up in each row.
 * The workbook is built against a temporary path inside utils::replace_file, and each library
 * error is thrown as XlsxError, so a failed build leaves the callback by exception.
 */
#include "services/exports/xlsx_export.h"

#include "utils/os_error_text.h"
#include "utils/replace_file.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <memory>

namespace qk::services {
namespace {

// Owns a workbook until it is saved; one that is never saved is dropped without writing.
struct WorkbookDiscarder {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookDiscarder>;

void check(lxw_error error) {
  if (error != LXW_NO_ERROR) throw XlsxError(lxw_strerror(error));
}

void write_cell(lxw_worksheet* sheet, lxw_row_t row, std::size_t column, const nlohmann::json* value,
                lxw_format* text_format) {
  // The writer's column type is narrower than a title list can be long.
  if (column >= LXW_COL_MAX) throw XlsxError(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
  // The range test above makes this cast exact; without it a large index would wrap round to an
  // earlier column.
  const auto col = static_cast<lxw_col_t>(column);
  if (value != nullptr && value->is_string())
    check(worksheet_write_string(sheet, row, col, value->get_ref<const std::string&>().c_str(), text_format));
  else if (value != nullptr && value->is_number())
    check(worksheet_write_number(sheet, row, col, value->get<double>(), nullptr));
  else if (value != nullptr && value->is_boolean())
    check(worksheet_write_boolean(sheet, row, col, value->get<bool>() ? 1 : 0, nullptr));
  else
    check(worksheet_write_blank(sheet, row, col, text_format));
}

}  // namespace

const std::vector<std::string>& hellorf_titles() {
  static const std::vector<std::string> titles = {"图片文件名", "图片标题", "图片关键字", "核心关键词",
                                                  "图片类型",   "图片分类", "AI工具"};
  return titles;
}

std::optional<std::vector<std::string>> xlsx_header(const nlohmann::json& rows, bool hellorf) {
  // The fixed layout does not look at the rows, so it gives titles even for an empty array.
  if (hellorf) return hellorf_titles();
  if (!rows.is_array() || rows.empty() || !rows.front().is_object()) return std::nullopt;
  std::vector<std::string> titles;
  for (const auto& item : rows.front().items()) titles.push_back(item.key());
  return titles;
}

void write_xlsx(const std::string& path, const std::vector<std::string>& titles, const nlohmann::json& rows) {
  utils::replace_file(path, [&](const std::string& temp_path) {
    // Owned from the start, so an exception from any cell below frees the workbook without saving
    // it.
    Workbook workbook(workbook_new(temp_path.c_str()));
    if (!workbook) throw XlsxError(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), kXlsxSheetName);
    lxw_format* text_format = workbook_add_format(workbook.get());
    if (sheet == nullptr || text_format == nullptr) throw XlsxError(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    format_set_num_format(text_format, "@");

    for (std::size_t col = 0; col < titles.size(); ++col) {
      // Wrapped as a JSON string so that titles take the same path through write_cell as other
      // texts.
      const nlohmann::json title = titles[col];
      write_cell(sheet, 0, col, &title, text_format);
    }
    // Row 0 holds the titles. The number advances only for objects, so a skipped element leaves no
    // empty line: an object, a number and an object fill rows 1 and 2.
    lxw_row_t row_number = 1;
    for (const auto& row : rows) {
      if (!row.is_object()) continue;
      for (std::size_t col = 0; col < titles.size(); ++col) {
        const auto it = row.find(titles[col]);
        // A missing key is passed as a null pointer and becomes a blank cell, the same as a JSON
        // null, array or object.
        write_cell(sheet, row_number, col, it == row.end() ? nullptr : &*it, text_format);
      }
      ++row_number;
    }
    // Closing saves and frees the workbook whatever the outcome. When saving fails on the file
    // itself, the system's reason (a full disk, say) says more than the writer's "ZIP_ERRNO".
    errno = 0;
    // Ownership is released first because workbook_close frees the workbook itself; the discarder
    // would otherwise free it a second time.
    const lxw_error closed = workbook_close(workbook.release());
    const int system_error = errno;
    const bool file_failure = closed == LXW_ERROR_ZIP_FILE_OPERATION || closed == LXW_ERROR_CREATING_XLSX_FILE ||
                              closed == LXW_ERROR_CREATING_TMPFILE || closed == LXW_ERROR_ZIP_FILE_ADD ||
                              closed == LXW_ERROR_ZIP_CLOSE;
    // errno was cleared before closing, so a value other than zero was set during the close. If it
    // is still zero, or the error is not about a file, the check below throws the library's own
    // text.
    if (file_failure && system_error != 0) throw XlsxError(utils::os_error_text(system_error));
    check(closed);
  });
}

}  // namespace qk::services
