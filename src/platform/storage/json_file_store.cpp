#include "platform/storage/json_file_store.h"

#include "platform/storage/atomic_file_write.h"
#include "platform/open_file.h"
#include "base/bounded_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qk::platform {
namespace {

// Store files are small; anything longer is not one of ours.
constexpr std::size_t kMaxStoreBytes = std::size_t{1} << 20;

StoreError open_error(const std::string& why) { return StoreError("Failed to open store: " + why); }

// The whole text of a regular file of at most kMaxStoreBytes. A FIFO or a device is never
// waited for (the file is opened without blocking and checked on its descriptor); a link to a
// regular file is read.
std::string read_store_text(const std::filesystem::path& path) {
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) throw open_error(std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw open_error(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw open_error(path.filename().string() + " is not a regular file");
  const std::string too_long = path.filename().string() + " is longer than 1 MiB";
  if (static_cast<std::size_t>(info.st_size) > kMaxStoreBytes) throw open_error(too_long);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw open_error(std::strerror(errno));
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > kMaxStoreBytes) throw open_error(too_long);
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::shared_ptr<JsonFileStore> JsonFileStore::open(std::filesystem::path path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    if (error) throw StoreError("Failed to open store: " + error.message());
    return std::shared_ptr<JsonFileStore>(new JsonFileStore(std::move(path), nlohmann::json::object()));
  }
  // Values read back are copied and written out recursively: a file nested deeper than
  // kMaxJsonNesting is refused.
  nlohmann::json values = base::parse_json_bounded(read_store_text(path));
  if (values.is_discarded() || !values.is_object())
    throw StoreError("Failed to open store: " + path.filename().string() + " is not a JSON object");
  return std::shared_ptr<JsonFileStore>(new JsonFileStore(std::move(path), std::move(values)));
}

std::optional<nlohmann::json> JsonFileStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void JsonFileStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

void JsonFileStore::clear() {
  std::lock_guard lock(mutex_);
  values_ = nlohmann::json::object();
}

void JsonFileStore::save() {
  std::lock_guard lock(mutex_);
  const std::string text = values_.dump(2);
  try {
    write_file_atomically(path_, text, 0600);
  } catch (const std::runtime_error& e) {
    throw StoreError(std::string("Failed to save store: ") + e.what());
  }
}

}  // namespace qk::platform
