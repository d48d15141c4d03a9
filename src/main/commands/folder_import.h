#pragma once
#include "platform/event_sink.h"
#include "runtime/runtime.h"
#include "utils/diagnostic_line.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qk::commands {

// Reads one image's flat field object on the pool for blocking work, adding its diagnostic lines
// to `lines` (the metadata bridge's read job in the program).
using TagReader = std::function<nlohmann::json(const std::string& path, utils::DiagnosticLines& lines)>;

struct ImportCounts {
  std::uint64_t processed = 0;  // images whose rows were written
  std::uint64_t total = 0;      // paths given
};

// At most this many images are imported at the same time.
inline constexpr std::size_t kImportConcurrency = 20;

// Fills the catalogue anew from `paths`: resets the table, then imports every image in its own
// task, sending one progress event per image and one completion event at the end. Each image is
// read and its final row stored under its write lock (`image_write_locks()`), so a save of its
// result is never overwritten by the row read before the save wrote the file. A second
// import waits until the one before it has ended. The open-folder record follows: the import of
// its folder's files marks it imported once every image is in. Throws the database error when
// the table cannot be reset.
asio::awaitable<ImportCounts> import_folder(runtime::Runtime& runtime, platform::EventSink& events,
                                            std::vector<std::string> paths, TagReader read_tags);

}  // namespace qk::commands
