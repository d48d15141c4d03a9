#pragma once
#include "main/command_context.h"
#include "services/editing/editing_context.h"

namespace qk::commands {

// The editing services of this process: the command's runtime, the process-wide catalogue
// holder and the one registry of per-image write locks that every image writer shares.
services::EditingContext editing_context(CommandContext& context);

}  // namespace qk::commands
