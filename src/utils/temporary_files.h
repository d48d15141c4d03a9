#pragma once
#include <string>

namespace qk::utils {

// The temporary files of writes still running. When the program ends before such a write has
// renamed its file into place (the window is closed during an export), the files are removed:
// the process ends through std::quick_exit, which runs the removal.

// Records `path` before the file is created. Answers false once the process is ending; the
// caller must then not create it.
bool track_temporary_file(const std::string& path);

// Forgets `path` once the file has been renamed into place or removed.
void untrack_temporary_file(const std::string& path);

// Removes every tracked file and refuses further ones. Runs at std::quick_exit.
void remove_tracked_temporary_files();

}  // namespace qk::utils
