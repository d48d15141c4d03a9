#pragma once
#include "platform/event_sink.h"
#include "services/catalogue/sqlite_service.h"

namespace qk::http {

// What every route is given. Both fields are shared, so a copy per request is cheap.
struct ServerState {
  // Where events to the page go; absent, the routes that send events refuse.
  platform::EventSink* page = nullptr;
  // The catalogue's connection; the routes take only its ordinary mutex.
  services::SharedConnection catalogue;
};

}  // namespace qk::http
