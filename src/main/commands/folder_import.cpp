#include "main/commands/folder_import.h"

#include "main/commands/catalogue_db.h"
#include "main/commands/editing_context.h"
#include "main/commands/open_folder_record.h"
#include "main/commands/task_latch.h"
#include "main/events.h"
#include "runtime/async_semaphore.h"
#include "runtime/blocking_lanes.h"
#include "runtime/fatal.h"
#include "services/catalogue/catalogue_import.h"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

namespace qk::commands {
namespace {

// An exception that escapes an import task is a broken invariant, as for every spawned task.
void end_on_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    runtime::fatal(std::string("Background task failed: ") + e.what());
  } catch (...) {
    runtime::fatal("Background task failed");
  }
}

// What the tasks of one import share.
struct ImportRun {
  ImportRun(runtime::Runtime& rt, platform::EventSink& sink, TagReader reader, std::size_t count)
      : runtime(rt), events(sink), read_tags(std::move(reader)), total(count), done(count) {}

  runtime::Runtime& runtime;
  platform::EventSink& events;
  TagReader read_tags;
  services::ImageWriteLocks& image_locks = image_write_locks();  // the ones every image writer shares
  const std::uint64_t total;
  std::atomic<std::uint64_t> finished{0};
  std::atomic<std::uint64_t> written{0};
  runtime::AsyncSemaphore permits{kImportConcurrency};
  // The reads, one job an image on the pool for blocking work. The strand hands out a read every
  // few dozen microseconds; a lane that waits for it spares the strand waking a thread each time.
  runtime::BlockingLanes reads{runtime, {.most_lanes = kImportConcurrency, .lingering_lanes = 2,
                                         .linger = std::chrono::microseconds(250)}};
  TaskLatch done;
};

// Imports folders one after the other, so that rows of an earlier folder never reach the
// table of a later one.
runtime::AsyncMutex& import_gate() {
  static runtime::AsyncMutex gate;
  return gate;
}

asio::awaitable<void> insert_row(const services::NewFileRecord& row) {
  auto db = co_await obtain<CatalogueDb>().lock();
  services::insert_file_record(*db->connection, row);
}

// The blocking part of one image's import: reads its metadata, derives its final row and writes
// the diagnostic lines of both in one piece, before the row is stored.
services::NewFileRecord read_final_row(const TagReader& read_tags, const std::string& path,
                                       utils::DiagnosticLines& lines) {
  const nlohmann::json tags = read_tags(path, lines);
  lines.add("[DEBUG] read_metadata_from_file returned");
  std::vector<std::string> diagnostics;
  services::NewFileRecord row = services::final_row(path, tags, diagnostics);
  for (const auto& line : diagnostics) lines.add("[DEBUG] " + line);
  lines.add("[DEBUG] Final isdone value: " + std::to_string(row.isdone.value_or(0)));
  lines.write_to(stderr);
  return row;
}

// Writes the image's row; answers false when an insert failed.
asio::awaitable<bool> import_image(ImportRun& run, const std::string& path) {
  try {
    co_await insert_row(services::preliminary_row(path));
  } catch (const services::DatabaseError&) {
    co_return false;
  }
  // The image's write lock from the read to the final row: a save of the image's result then
  // ends before the read or begins after the row is stored, so the row read from the file never
  // replaces a result saved meanwhile. Taken on the import's strand, never inside the read job,
  // and holding no catalogue: a save that holds it waits only for the catalogue, which this task
  // takes for one statement.
  const auto image_lock = co_await run.image_locks.lock(path);
  utils::DiagnosticLines lines;
  lines.add("[DEBUG] About to call read_metadata_from_file for: " + path);
  std::optional<services::NewFileRecord> row;
  try {
    row = co_await run.reads.run([&run, &path, &lines]() { return read_final_row(run.read_tags, path, lines); });
  } catch (const std::exception&) {
    lines.write_to(stderr);
    co_return true;  // the job did not complete: the preliminary row stays
  }
  try {
    co_await insert_row(*row);
  } catch (const services::DatabaseError&) {
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> scan_file_task(std::shared_ptr<ImportRun> run, std::string path) {
  {
    auto permit = co_await run->permits.acquire();
    if (co_await import_image(*run, path)) ++run->written;
    const std::uint64_t processed = ++run->finished;
    run->events.emit(events::kProcessingProgress, events::progress_payload(processed, run->total));
  }
  run->done.count_down();
}

}  // namespace

asio::awaitable<ImportCounts> import_folder(runtime::Runtime& runtime, platform::EventSink& events,
                                            std::vector<std::string> paths, TagReader read_tags) {
  auto change = open_folder_change();
  auto gate = co_await import_gate().lock();
  {
    auto db = co_await obtain<CatalogueDb>().lock();
    services::reset_files_table(*db->connection);
  }
  const auto ticket = co_await note_import_started(paths);
  auto run = std::make_shared<ImportRun>(runtime, events, std::move(read_tags), paths.size());
  // The tasks of one import share a strand: they wait on each other's locks and permits a
  // thousand times a second, and a hand-over inside a strand needs no other thread to wake.
  // Everything else an image needs (the read, its row, its diagnostic lines) runs side by side
  // on the pool for blocking work, so the strand only stores rows and sends events.
  auto strand = asio::make_strand(runtime.executor());
  for (auto& path : paths)
    asio::co_spawn(strand, scan_file_task(run, std::move(path)), [](std::exception_ptr failure) {
      if (failure) end_on_failure(failure);
    });
  co_await run->done.wait();
  co_await note_import_finished(ticket);

  const ImportCounts counts{run->written.load(), run->total};
  events.emit(events::kProcessingComplete, events::complete_payload(counts.processed, counts.total));
  co_return counts;
}

}  // namespace qk::commands
