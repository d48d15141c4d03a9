#pragma once
// The event names and payloads sit beside the event sink, where the loopback server and the
// services reach them too.
#include "platform/page_event_payloads.h"
