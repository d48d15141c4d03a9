#pragma once
// The bodies of the catalogue's commands: listing, counting and selection, folder opening and
// the folder import.
#include "main/commands/catalogue_commands.h"
#include "main/commands/folder_commands.h"
#include "main/commands/import_command.h"
