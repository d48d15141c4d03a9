#include "main/commands/keyword_files.h"

#include "main/state_holders.h"
#include "runtime/runtime.h"

#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <type_traits>

namespace qk::commands {
namespace {

// The thread that runs the file work done under the FileService lock. The lock lets one such job
// run at a time, so one thread serves them all: a batch's images are then read and scaled on the
// same warm thread one after another, and no job queues behind the metadata writes and other
// jobs of the shared blocking pool. Never destroyed: a job may still run while the process exits.
asio::thread_pool& file_thread() {
  static auto* const thread = new asio::thread_pool(1);
  return *thread;
}

// Runs `job` on the file thread and resumes the awaiting coroutine on its own executor with the
// job's result (or its exception). The job lives in the awaiting coroutine until it has ended.
template <typename Job>
asio::awaitable<std::invoke_result_t<Job&>> run_on_file_thread(Job& job) {
  co_return co_await runtime::await_in_place(job, [](auto& in_place, auto& outcome, auto handler) {
    asio::post(file_thread(), [&in_place, &outcome, handler = std::move(handler)]() mutable {
      outcome.run(in_place);
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    });
  });
}

}  // namespace

asio::awaitable<std::optional<std::string>> write_check_under_lock(std::string path) {
  auto files = co_await obtain<FileService>().lock();
  auto check = [&path] { return services::check_file_writable(path); };
  co_return co_await run_on_file_thread(check);
}

asio::awaitable<services::ThumbnailResult> thumbnail_under_lock(std::string path) {
  auto files = co_await obtain<FileService>().lock();
  auto encode = [&path] { return services::image_to_base64(path); };
  co_return co_await run_on_file_thread(encode);
}

}  // namespace qk::commands
