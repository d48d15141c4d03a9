#pragma once
#include "runtime/runtime.h"
#include "services/catalogue/catalogue_access.h"
#include "services/editing/image_write_locks.h"

namespace qk::services {

// What the editing operations reach of the process: the runtime (its pool for blocking work
// runs the metadata library), the catalogue, and the one registry of per-image write locks.
// Every writer of images must share the same registry.
struct EditingContext {
  runtime::Runtime& runtime;
  CatalogueAccess& catalogue;
  ImageWriteLocks& image_locks;
};

}  // namespace qk::services
