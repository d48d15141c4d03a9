#pragma once
#include <asio/awaitable.hpp>

#include <string>
#include <vector>

namespace qk::commands {

// Files of the catalogue, `old_paths`, were renamed on disk. When they were files of the open
// folder, its record takes the folder's images as now listed, not imported yet, so that a page
// loaded again imports and shows them as the page's 返回 would. Takes the record's lock only, never
// with the catalogue; a folder that cannot be listed or holds no image leaves the record as it was.
asio::awaitable<void> relist_renamed_folder(const std::vector<std::string>& old_paths);

}  // namespace qk::commands
