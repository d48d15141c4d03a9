#pragma once
#include "platform/app_handle.h"
#include "platform/credential_store.h"
#include "platform/dialog_service.h"
#include "platform/event_sink.h"
#include "runtime/runtime.h"

namespace qk {

// What command bodies reach of the process: the runtime and the desktop's services.
struct CommandContext {
  runtime::Runtime& runtime;
  platform::EventSink& events;
  platform::DialogService& dialogs;
  platform::AppHandle* app = nullptr;                  // data folder and stores; none: cannot be opened
  platform::CredentialStore* credentials = nullptr;  // none: the credential store is never usable
};

}  // namespace qk
