#pragma once
// Calling the program's commands from a benchmark, without a window: events only counted,
// dialogs that never open, and each call awaited for its answer through the dispatcher.
#include "main/command_call.h"
#include "main/command_context.h"
#include "main/dispatcher.h"
#include "platform/dialog_service.h"
#include "platform/event_sink.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace qk::bench {

class CountingSink : public platform::EventSink {
 public:
  std::atomic<std::uint64_t> delivered{0};

 protected:
  bool deliver(std::string_view, const std::string&) override {
    ++delivered;
    return true;
  }
};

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

// Calls a command as the page would and waits for its answer; a rejection throws its text.
inline nlohmann::json call(CommandContext& context, const std::string& name, nlohmann::json args) {
  std::promise<nlohmann::json> promise;
  auto answer = promise.get_future();
  CommandCall c{name, std::move(args), std::make_unique<FutureResponder>(promise)};
  if (!dispatch_command(context, c)) throw std::runtime_error("no command " + name);
  return answer.get();
}

}  // namespace qk::bench
