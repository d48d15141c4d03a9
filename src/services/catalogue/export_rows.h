#pragma once
#include "services/catalogue/sqlite_service.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qk::services {

// The statement that selects the finished rows of one method family: 1 the Getty family,
// 2 the prompt method, any other value the normal family.
std::string_view export_query(std::int32_t method);

// A keywords column as a list: split at every ",", each piece trimmed of white space; empty
// pieces stay.
std::vector<std::string> split_keywords(std::string_view text);

// The object one finished row hands to the page's export sheets.
nlohmann::json export_object(const FileRecord& row);

// Every finished row of the family, in the query's order. A row that cannot be read fails the
// whole list with the database error. Takes the connection's mutex.
nlohmann::json finished_rows_for_export(CatalogueConnection& connection, std::int32_t method);

}  // namespace qk::services
