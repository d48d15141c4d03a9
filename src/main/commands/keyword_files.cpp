#include "main/commands/keyword_files.h"

#include "main/state_holders.h"
#include "runtime/runtime.h"

#include <asio/thread_pool.hpp>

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

}  // namespace

asio::awaitable<std::optional<std::string>> write_check_under_lock(std::string path) {
  auto files = co_await obtain<FileService>().lock();
  auto check = [&path] { return services::check_file_writable(path); };
  co_return co_await runtime::run_in_place_on(file_thread().get_executor(), check);
}

asio::awaitable<services::ThumbnailResult> thumbnail_under_lock(std::string path) {
  auto files = co_await obtain<FileService>().lock();
  auto encode = [&path] { return services::image_to_base64(path); };
  co_return co_await runtime::run_in_place_on(file_thread().get_executor(), encode);
}

}  // namespace qk::commands
