#pragma once
#include "main/command_context.h"
#include "services/editing/editing_context.h"

namespace qk::commands {

// The editing services of this process: the command's runtime, the process-wide catalogue
// holder and the one registry of per-image write locks that every image writer shares.
services::EditingContext editing_context(CommandContext& context);

// That one registry of per-image write locks, for the writers of catalogue rows that are no
// editing service (the folder import).
services::ImageWriteLocks& image_write_locks();

}  // namespace qk::commands
