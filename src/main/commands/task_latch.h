#pragma once
#include "runtime/task_latch.h"

namespace qk::commands {

using runtime::TaskLatch;

}  // namespace qk::commands
