#pragma once
#include "platform/event_sink.h"
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qk::commands {

// How many files of one batch are worked on at once.
inline constexpr std::size_t kBatchConcurrency = 100;

// The work on one file of a batch; its value is that file's element of the answer.
using BatchFileJob = std::function<asio::awaitable<nlohmann::json>(const std::string& path)>;

// Starts one task per path, lets at most `limit` of them run `job` at once (the others wait
// without holding a thread), sends "processing-progress" after each file and
// "processing-complete" after the last, and answers the elements in the order of `paths`.
// A job that throws gets the element {"error": its text}; the other files go on.
asio::awaitable<nlohmann::json> run_file_batch(runtime::Runtime& runtime, platform::EventSink& events,
                                               std::vector<std::string> paths, BatchFileJob job,
                                               std::size_t limit = kBatchConcurrency);

}  // namespace qk::commands
