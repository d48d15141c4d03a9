/*
 * Turns one call from the page into a command for the dispatcher, with a responder that carries
 * the result or the error text back through the page's reply object.
 */
#include "main/app/page_calls.h"

#include "main/dispatcher.h"
#include "platform/gtk/page_messages.h"

namespace qk::app {
namespace {

// Answers a command call through the page's reply.
class PageResponder final : public CommandResponder {
 public:
  explicit PageResponder(std::unique_ptr<platform::gtk::PageReply> reply) : reply_(std::move(reply)) {}
  void resolve(const nlohmann::json& value) override { reply_->resolve_json(platform::gtk::to_json_text(value)); }
  void reject(const std::string& text) override { reply_->reject(text); }

 private:
  std::unique_ptr<platform::gtk::PageReply> reply_;
};

}  // namespace

void route_page_call(CommandContext& context, std::string command, nlohmann::json args,
                     std::unique_ptr<platform::gtk::PageReply> reply) {
  CommandCall call{std::move(command), std::move(args), std::make_unique<PageResponder>(std::move(reply))};
  // `call` is not moved into the dispatcher, because its name and responder are needed here to
  // refuse a command that was not handled.
  if (!dispatch_command(context, call)) call.responder->reject(command_not_found_text(call.name));
}

}  // namespace qk::app
