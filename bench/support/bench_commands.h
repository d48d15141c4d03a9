#pragma once
// What the benchmarks need to call commands the way the page does: dialogs that never open and
// a blocking call through the dispatcher.
#include "main/command_call.h"
#include "main/command_context.h"
#include "main/dispatcher.h"
#include "platform/dialog_service.h"

#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace qk::bench {

class NoDialogs : public platform::DialogService {
 public:
  asio::awaitable<std::optional<std::string>> pick_folder(std::string) override { co_return std::nullopt; }
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string, std::string,
                                                             std::vector<platform::FileFilter>) override {
    co_return std::nullopt;
  }
};

class FutureResponder : public CommandResponder {
 public:
  explicit FutureResponder(std::promise<nlohmann::json>& p) : promise_(p) {}
  void resolve(const nlohmann::json& value) override { promise_.set_value(value); }
  void reject(const std::string& text) override {
    promise_.set_exception(std::make_exception_ptr(std::runtime_error(text)));
  }

 private:
  std::promise<nlohmann::json>& promise_;
};

// Calls a command and waits for its answer; a failure text becomes an exception.
inline nlohmann::json call(CommandContext& context, const std::string& name, nlohmann::json args) {
  std::promise<nlohmann::json> promise;
  auto answer = promise.get_future();
  CommandCall c{name, std::move(args), std::make_unique<FutureResponder>(promise)};
  if (!dispatch_command(context, c)) throw std::runtime_error("no command " + name);
  return answer.get();
}

}  // namespace qk::bench
