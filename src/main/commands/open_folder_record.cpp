#include "main/commands/open_folder_record.h"

#include "main/state_holders.h"

namespace qk {

void OpenFolderRecord::remember(std::string folder_path, std::vector<std::string> image_files) {
  folder_ = OpenFolder{std::move(folder_path), std::move(image_files), false};
  ++generation_;
}

void OpenFolderRecord::forget() {
  folder_.reset();
  ++generation_;
}

OpenFolderRecord::ImportTicket OpenFolderRecord::import_started(const std::vector<std::string>& paths) {
  if (!folder_) return std::nullopt;
  if (folder_->image_files == paths) {
    folder_->imported = false;
    return generation_;
  }
  // A folder chosen but not imported is still the one to import; one the table held is not there.
  if (folder_->imported) forget();
  return std::nullopt;
}

void OpenFolderRecord::import_finished(ImportTicket ticket) {
  if (folder_ && ticket == generation_) folder_->imported = true;
}

namespace commands {
namespace {

runtime::AsyncRwLock& record_changes() {
  static runtime::AsyncRwLock changes;
  return changes;
}

}  // namespace

asio::awaitable<runtime::RwGuard> open_folder_change() { return record_changes().read(); }

asio::awaitable<std::optional<OpenFolder>> settled_open_folder() {
  auto settled = co_await record_changes().write();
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

}  // namespace commands
}  // namespace qk
