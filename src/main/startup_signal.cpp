#include "main/startup_signal.h"

namespace qk {

runtime::OneShotEvent& startup_restored() {
  // Never destroyed: tasks may still wait on it while the process exits.
  static auto* const signal = new runtime::OneShotEvent();
  return *signal;
}

}  // namespace qk
