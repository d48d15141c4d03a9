#pragma once
#include "services/catalogue/sqlite_service.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qk::services {

// The statements behind the page's list, count and selection commands. An `isdone` of 0 or 1
// filters on that value; any other value means all rows.

std::int64_t count_selected_files(CatalogueConnection& connection);
std::int64_t count_files(CatalogueConnection& connection, std::int32_t isdone);
// Pages of `pagesize` rows; one value per result row of the aggregate.
std::vector<std::int64_t> count_pages(CatalogueConnection& connection, std::int32_t isdone, std::int32_t pagesize);
void select_all_files(CatalogueConnection& connection, std::int32_t isselected, std::int32_t isdone);
void select_single_file(CatalogueConnection& connection, const std::string& filepath, std::int32_t isselected);
std::vector<std::string> selected_file_paths(CatalogueConnection& connection);

}  // namespace qk::services
