#pragma once
#include "runtime/drain_barrier.h"

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

namespace qk::commands {

// Held by a renaming of the catalogue's files from its start until the open folder's record has
// the folder as the renames leave it. Taking it never waits.
runtime::DrainGuard rename_under_way();

// Resumes once every rename under way when it was asked has ended; renames that begin later
// neither wait for it nor hold it back. A folder listing awaits it, holding no lock, so that it
// never names a file a rename is about to move.
asio::awaitable<void> renames_ended();

// Files of the catalogue, `old_paths`, were renamed on disk. When they were files of the open
// folder, its record takes the folder's images as now listed, not imported yet, so that a page
// loaded again imports and shows them as the page's 返回 would. Takes the record's lock only, never
// with the catalogue; a folder that cannot be listed or holds no image leaves the record as it was.
asio::awaitable<void> relist_renamed_folder(const std::vector<std::string>& old_paths);

}  // namespace qk::commands
