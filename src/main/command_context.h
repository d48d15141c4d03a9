#pragma once
#include "platform/dialog_service.h"
#include "platform/event_sink.h"
#include "runtime/runtime.h"

namespace qk {

// What command bodies reach of the process: the runtime and the desktop's services.
struct CommandContext {
  runtime::Runtime& runtime;
  platform::EventSink& events;
  platform::DialogService& dialogs;
};

}  // namespace qk
