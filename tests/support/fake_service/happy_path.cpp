/*
 * Fills the given fake by handing it to add_account_routes.
 */
#include "support/fake_service/happy_path.h"

#include "support/fake_service/account_routes.h"

namespace qk::test {

void install_happy_path(FakeWebService& service) {
  add_account_routes(service);
}

}  // namespace qk::test
