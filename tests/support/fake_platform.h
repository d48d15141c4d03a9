/*
 * Test doubles for the edges of a command: its answer, the events it emits and the dialogs it
 * opens. make_call ties a command to a future that its responder fulfils, while the sink and the
 * dialogs keep what they were given for the test to inspect.
 */
#pragma once
#include "main/command_call.h"
#include "platform/dialog_service.h"
#include "platform/event_sink.h"

#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qk::test {

// What a call was answered with.
struct Answer {
  bool resolved = false;
  nlohmann::json value;
  std::string error;
};

// A responder that hands the answer to the test through a future.
class PromiseResponder : public CommandResponder {
 public:
  explicit PromiseResponder(std::promise<Answer> promise) : promise_(std::move(promise)) {}
  // A promise takes one value only, so a second resolve or reject throws std::future_error.
  void resolve(const nlohmann::json& value) override { promise_.set_value({true, value, {}}); }
  void reject(const std::string& text) override { promise_.set_value({false, nullptr, text}); }

 private:
  std::promise<Answer> promise_;
};

inline std::pair<CommandCall, std::future<Answer>> make_call(std::string name, nlohmann::json args) {
  std::promise<Answer> promise;
  // The future must be taken before the promise is moved into the responder; a moved-from promise
  // has no shared state.
  auto future = promise.get_future();
  CommandCall call{std::move(name), std::move(args), std::make_unique<PromiseResponder>(std::move(promise))};
  return {std::move(call), std::move(future)};
}

// Records every event instead of sending it to a page.
class RecordingEventSink : public platform::EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
    std::string raw;
  };
  std::vector<Event> events() const {
    // Returns a copy made under the lock, so a test can walk it while further events arrive.
    std::lock_guard l(mutex_);
    return events_;
  }

 protected:
  bool deliver(std::string_view name, const std::string& payload_json) override {
    std::lock_guard l(mutex_);
    // Parsing throws on malformed JSON, so such an event is not recorded. The raw text is kept
    // beside the parsed value for checks on exact wording.
    events_.push_back({std::string(name), nlohmann::json::parse(payload_json), payload_json});
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Dialogs answered by the test: each call takes the next scripted answer and records its title.
class ScriptedDialogs : public platform::DialogService {
 public:
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> titles;
  asio::awaitable<std::optional<std::string>> pick_folder(std::string title) override {
    titles.push_back(std::move(title));
    co_return next();
  }
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string title, std::string,
                                                             std::vector<platform::FileFilter>) override {
    titles.push_back(std::move(title));
    co_return next();
  }

 private:
  std::optional<std::string> next() {
    // Both kinds of dialog draw from the same list in call order. A scripted nullopt and an
    // exhausted list look the same to the caller.
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

}  // namespace qk::test
