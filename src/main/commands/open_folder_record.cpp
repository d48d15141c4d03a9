/*
 * Keeps one optional folder together with a generation counter, and wraps each operation on it in
 * a coroutine that takes the holder's lock. Work that spans a wait, such as an import or a
 * relisting, is split in two: the first half hands out the generation, the second takes effect
 * only if the counter has not moved since. A drain barrier beside the record lets
 * settled_open_folder wait for the changes under way before it reads.
 */
#include "main/commands/open_folder_record.h"

#include "main/state_holders.h"

#include <string_view>
#include <unordered_set>

namespace qk {

void OpenFolderRecord::remember(std::string folder_path, std::vector<std::string> image_files) {
  folder_ = OpenFolder{std::move(folder_path), std::move(image_files), false};
  // Outdates what was handed out before: a ticket of 4 no longer matches once this makes the
  // counter 5.
  ++generation_;
}

void OpenFolderRecord::forget() {
  folder_.reset();
  ++generation_;
}

OpenFolderRecord::ImportTicket OpenFolderRecord::import_started(const std::vector<std::string>& paths) {
  if (!folder_) return std::nullopt;
  // The lists must match in content and order; the same files in another order count as other
  // files.
  if (folder_->image_files == paths) {
    // The generation stays as it is here, since the ticket returned must still match when the
    // import ends.
    folder_->imported = false;
    return generation_;
  }
  // A folder chosen but not imported is still the one to import; one the table held is not there.
  if (folder_->imported) forget();
  return std::nullopt;
}

void OpenFolderRecord::import_finished(ImportTicket ticket) {
  // An empty ticket equals no generation, so an import of other files marks nothing.
  if (folder_ && ticket == generation_) folder_->imported = true;
}

std::optional<OpenFolderRecord::RenamedFolder> OpenFolderRecord::renamed_folder(
    const std::vector<std::string>& old_paths) const {
  if (!folder_) return std::nullopt;
  // The views point into folder_'s own strings, which this const call leaves in place.
  const std::unordered_set<std::string_view> files(folder_->image_files.begin(), folder_->image_files.end());
  for (const std::string& path : old_paths)
    if (files.contains(path)) return RenamedFolder{folder_->folder_path, generation_};
  return std::nullopt;
}

void OpenFolderRecord::relisted(const RenamedFolder& folder, std::vector<std::string> images) {
  // Going through remember also raises the generation, so an import begun before the relisting
  // cannot mark the new list imported.
  if (folder.generation == generation_) remember(folder.folder_path, std::move(images));
}

namespace commands {
namespace {

runtime::DrainBarrier& record_changes() {
  static runtime::DrainBarrier changes;
  return changes;
}

}  // namespace

runtime::DrainGuard open_folder_change() { return record_changes().enter(); }

asio::awaitable<std::optional<OpenFolder>> settled_open_folder() {
  // Waits before locking: the changes awaited may need this same lock to finish, and holding it
  // here would leave both sides stuck.
  co_await record_changes().drained();
  auto record = co_await obtain<OpenFolderRecord>().lock();
  co_return record->folder();
}

asio::awaitable<void> remember_open_folder(std::string folder_path, std::vector<std::string> image_files) {
  auto record = co_await obtain<OpenFolderRecord>().lock();
  record->remember(std::move(folder_path), std::move(image_files));
}

asio::awaitable<void> forget_open_folder() {
  auto record = co_await obtain<OpenFolderRecord>().lock();
  record->forget();
}

asio::awaitable<OpenFolderRecord::ImportTicket> note_import_started(const std::vector<std::string>& paths) {
  auto record = co_await obtain<OpenFolderRecord>().lock();
  co_return record->import_started(paths);
}

asio::awaitable<void> note_import_finished(OpenFolderRecord::ImportTicket ticket) {
  auto record = co_await obtain<OpenFolderRecord>().lock();
  record->import_finished(ticket);
}

asio::awaitable<std::optional<OpenFolderRecord::RenamedFolder>> renamed_open_folder(
    const std::vector<std::string>& old_paths) {
  auto record = co_await obtain<OpenFolderRecord>().lock();
  co_return record->renamed_folder(old_paths);
}

asio::awaitable<void> note_folder_relisted(OpenFolderRecord::RenamedFolder folder, std::vector<std::string> images) {
  auto record = co_await obtain<OpenFolderRecord>().lock();
  record->relisted(folder, std::move(images));
}

}  // namespace commands
}  // namespace qk
