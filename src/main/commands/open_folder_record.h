#pragma once
#include "runtime/async_rw_lock.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qk {

// A folder as the folder commands answered it to the page.
struct OpenFolder {
  std::string folder_path;
  std::vector<std::string> image_files;
  bool imported = false;  // the catalogue holds the import of these files
};

// The folder the page opened last, kept for a page loaded again after its web process died.
// Empty while no folder is open, and again once the catalogue no longer holds the one that was.
class OpenFolderRecord {
 public:
  // Which folder an import filled the table for: set only when it was the record's folder.
  using ImportTicket = std::optional<std::uint64_t>;

  const std::optional<OpenFolder>& folder() const { return folder_; }

  // A folder answered to the page; nothing of it is imported yet.
  void remember(std::string folder_path, std::vector<std::string> image_files);
  // The catalogue was emptied.
  void forget();
  // An import emptied the table to fill it with `paths`. When those are the record's files, its
  // folder is under import; a folder of other files that the table held is gone with it.
  ImportTicket import_started(const std::vector<std::string>& paths);
  // The import that started with `ticket` has ended. It marks the folder imported only when no
  // folder was remembered or forgotten since it started.
  void import_finished(ImportTicket ticket);

 private:
  std::optional<OpenFolder> folder_;
  std::uint64_t generation_ = 0;  // one more for every remember and forget
};

}  // namespace qk

namespace qk::commands {

// Held, in read mode, by every command that may change the record or the rows of its folder
// while it runs: the folder chooser from its opening to its answer, a folder listing, an import,
// the emptying of the catalogue, and one image's keyword command from its request to its written
// result. Such changes run side by side. Taken first, before the import gate, the file service and
// the catalogue, and never again by a task that holds it.
asio::awaitable<runtime::RwGuard> open_folder_change();

// The record once every change under way has ended (the lock above in write mode), so that an
// import in flight is answered only when it is complete, a keyword answer in flight only once it
// is written, and a chooser still open only once the user has answered it.
asio::awaitable<std::optional<OpenFolder>> settled_open_folder();

// The record's changes, each under its holder's lock, which is last in any order and never taken
// together with the catalogue.
asio::awaitable<void> remember_open_folder(std::string folder_path, std::vector<std::string> image_files);
asio::awaitable<void> forget_open_folder();
asio::awaitable<OpenFolderRecord::ImportTicket> note_import_started(const std::vector<std::string>& paths);
asio::awaitable<void> note_import_finished(OpenFolderRecord::ImportTicket ticket);

}  // namespace qk::commands
