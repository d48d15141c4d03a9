/*
 * Tracks renames under way with a drain barrier and refreshes the open folder's record after one.
 * The refresh reads the record, lists the folder without holding the record's lock, then hands the
 * list back with the generation it read, so a folder change in between wins.
 */
#include "main/commands/renamed_folder.h"

#include "main/command_failure.h"
#include "main/commands/folder_images.h"
#include "main/commands/open_folder_record.h"

namespace qk::commands {
namespace {

runtime::DrainBarrier& renames() {
  static runtime::DrainBarrier under_way;
  return under_way;
}

}  // namespace

runtime::DrainGuard rename_under_way() { return renames().enter(); }

asio::awaitable<void> renames_ended() { co_await renames().drained(); }

asio::awaitable<void> relist_renamed_folder(const std::vector<std::string>& old_paths) {
  if (old_paths.empty()) co_return;
  const auto folder = co_await renamed_open_folder(old_paths);
  if (!folder) co_return;
  std::vector<std::string> images;
  try {
    images = listed_images(folder->folder_path);
  } catch (const CommandFailure&) {
    co_return;
  }
  if (images.empty()) co_return;
  co_await note_folder_relisted(*folder, std::move(images));
}

}  // namespace qk::commands
