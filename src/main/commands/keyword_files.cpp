#include "main/commands/keyword_files.h"

#include "main/state_holders.h"

namespace qk::commands {

asio::awaitable<std::optional<std::string>> write_check_under_lock(runtime::Runtime& runtime, std::string path) {
  auto files = co_await obtain<FileService>().lock();
  auto check = [&path] { return services::check_file_writable(path); };
  co_return co_await runtime.run_blocking(check);
}

asio::awaitable<services::ThumbnailResult> thumbnail_under_lock(runtime::Runtime& runtime, std::string path) {
  auto files = co_await obtain<FileService>().lock();
  auto encode = [&path] { return services::image_to_base64(path); };
  co_return co_await runtime.run_blocking(encode);
}

}  // namespace qk::commands
