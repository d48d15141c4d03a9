#pragma once
#include "runtime/one_shot_event.h"

namespace qk {

// Set once the start-up task has restored the stored token and the saved user state, or has
// given up on them. Commands whose answer depends on the sign-in (check_login, get_user,
// get_balance, the keyword commands) wait for it first, so that a page that asks early is not
// told that nobody is signed in:
//
//   co_await startup_restored().wait();
runtime::OneShotEvent& startup_restored();

}  // namespace qk
