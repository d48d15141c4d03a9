#pragma once
#include "support/fake_service/fake_web_service.h"

namespace qk::test {

// Every route the program uses, answering a signed-in user with a balance. Used by the
// stand-alone fake and by tests that only need things to work.
void install_happy_path(FakeWebService& service);

}  // namespace qk::test
