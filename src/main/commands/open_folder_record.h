#pragma once
#include "runtime/drain_barrier.h"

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

  // The record's folder as it was when files of it were renamed on disk.
  struct RenamedFolder {
    std::string folder_path;
    std::uint64_t generation;
  };
  // The record's folder when one of `old_paths`, files renamed on disk, is among its files.
  std::optional<RenamedFolder> renamed_folder(const std::vector<std::string>& old_paths) const;
  // `images` is that folder as listed after the rename: they become its files, not imported yet,
  // unless another folder was remembered or forgotten since.
  void relisted(const RenamedFolder& folder, std::vector<std::string> images);

 private:
  std::optional<OpenFolder> folder_;
  std::uint64_t generation_ = 0;  // one more for every remember and forget
};

}  // namespace qk

namespace qk::commands {

// Held by every command that may change the record or the rows of its folder while it runs: the
// folder chooser from its opening to its answer, a folder listing, an import, the emptying of the
// catalogue, a save of one image's result, one image's keyword command and each file of a batch
// run from the request to the written result, and the renaming of the catalogue's files. Taking it
// never waits. Taken first, before the import gate, the file service and the catalogue, and never
// again by a task that holds it.
runtime::DrainGuard open_folder_change();

// The record once every change that was under way when it was asked has ended, so that an import
// in flight is answered only when it is complete, a result in flight only once it is written, and
// a chooser still open only once the user has answered it. Changes that begin after it was asked
// neither wait for it nor hold it back.
asio::awaitable<std::optional<OpenFolder>> settled_open_folder();

// The record's changes, each under its holder's lock, which is last in any order and never taken
// together with the catalogue.
asio::awaitable<void> remember_open_folder(std::string folder_path, std::vector<std::string> image_files);
asio::awaitable<void> forget_open_folder();
asio::awaitable<OpenFolderRecord::ImportTicket> note_import_started(const std::vector<std::string>& paths);
asio::awaitable<void> note_import_finished(OpenFolderRecord::ImportTicket ticket);
asio::awaitable<std::optional<OpenFolderRecord::RenamedFolder>> renamed_open_folder(
    const std::vector<std::string>& old_paths);
asio::awaitable<void> note_folder_relisted(OpenFolderRecord::RenamedFolder folder, std::vector<std::string> images);

}  // namespace qk::commands
