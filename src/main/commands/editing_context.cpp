#include "main/commands/editing_context.h"

#include "main/commands/catalogue_db.h"

#include <memory>

namespace qk::commands {
namespace {

// The catalogue holder as the services reach it.
class HeldCatalogueAccess final : public services::CatalogueAccess {
 public:
  asio::awaitable<services::HeldCatalogue> lock() override {
    auto held = std::make_shared<Locked<CatalogueDb>>(co_await obtain<CatalogueDb>().lock());
    services::CatalogueConnection& connection = *(*held)->connection;
    co_return services::HeldCatalogue(std::move(held), connection);
  }
};

}  // namespace

services::ImageWriteLocks& image_write_locks() {
  // Never destroyed, like the holders: tasks may still use them while the process exits.
  static auto* const image_locks = new services::ImageWriteLocks();
  return *image_locks;
}

services::EditingContext editing_context(CommandContext& context) {
  // Never destroyed either.
  static auto* const catalogue = new HeldCatalogueAccess();
  return {context.runtime, *catalogue, image_write_locks()};
}

}  // namespace qk::commands
