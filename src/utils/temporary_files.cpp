/*
 * Keeps a process-wide, mutex-guarded set of temporary file paths and deletes what is still in it
 * at a quick exit.
 */
#include "utils/temporary_files.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace qk::utils {
namespace {

struct Tracked {
  std::mutex mutex;
  std::set<std::string> paths;
  bool ending = false;
};

Tracked& tracked() {
  // Never destroyed: writes may still run while the process ends.
  static Tracked* files = [] {
    auto* created = new Tracked;
    // Registered once, with the set's creation; such handlers run for std::quick_exit, not for a
    // normal exit.
    std::at_quick_exit(remove_tracked_temporary_files);
    return created;
  }();
  return *files;
}

}  // namespace

bool track_temporary_file(const std::string& path) {
  Tracked& files = tracked();
  std::lock_guard lock(files.mutex);
  if (files.ending) return false;
  files.paths.insert(path);
  return true;
}

void untrack_temporary_file(const std::string& path) {
  Tracked& files = tracked();
  std::lock_guard lock(files.mutex);
  files.paths.erase(path);
}

void remove_tracked_temporary_files() {
  Tracked& files = tracked();
  std::lock_guard lock(files.mutex);
  // Set under the lock that guards insertion, so no path can slip in behind the sweep; later
  // callers get false.
  files.ending = true;
  for (const std::string& path : files.paths) ::unlink(path.c_str());
  files.paths.clear();
}

}  // namespace qk::utils
