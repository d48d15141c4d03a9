#pragma once
#include "main/state_holders.h"
#include "services/catalogue/sqlite_service.h"

namespace qk {

// The catalogue holder: its async lock serialises whole catalogue operations of the commands;
// the connection inside carries its own ordinary mutex, and the loopback server keeps a copy of
// the shared handle.
struct CatalogueDb {
  services::SharedConnection connection;
};

template <>
struct HolderFactory<CatalogueDb> {
  // Opening the catalogue ends the process when it fails.
  static Holder<CatalogueDb>* create() { return new Holder<CatalogueDb>(CatalogueDb{services::open_catalogue_db()}); }
};

}  // namespace qk
