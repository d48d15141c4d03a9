/*
 * Keeps a counted entry per path, created by the first task to enter and erased when the last one
 * leaves. lock and try_lock both register first and only then ask for the entry's async mutex, so
 * the entry cannot vanish while a task waits on it. The registry's own mutex guards the map and
 * the counts, and is not held across that wait.
 */
#include "services/editing/image_write_locks.h"

#include <utility>

namespace qk::services {

ImageWriteLocks::Registration::Registration(Registration&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      path_(std::move(other.path_)),
      entry_(std::exchange(other.entry_, nullptr)) {}

ImageWriteLocks::Registration& ImageWriteLocks::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    leave();
    owner_ = std::exchange(other.owner_, nullptr);
    path_ = std::move(other.path_);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

void ImageWriteLocks::Registration::leave() {
  // Clearing the owner as it is read makes a second call, or one on a moved-from registration, do
  // nothing, so the count drops once per enter.
  if (owner_ != nullptr) std::exchange(owner_, nullptr)->leave(path_);
  entry_ = nullptr;
}

ImageWriteLocks::Registration ImageWriteLocks::enter(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto& entry = entries_[path];
  if (!entry) entry = std::make_unique<Entry>();
  ++entry->users;
  return Registration(this, path, entry.get());
}

void ImageWriteLocks::leave(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(path);
  if (it != entries_.end() && --it->second->users == 0) entries_.erase(it);
}

asio::awaitable<ImageWriteLocks::Guard> ImageWriteLocks::lock(std::string path) {
  Registration registration = enter(path);
  auto permit = co_await registration.entry()->mutex.lock();
  co_return Guard(std::move(registration), std::move(permit));
}

ImageWriteLocks::Guard ImageWriteLocks::try_lock(const std::string& path) {
  Registration registration = enter(path);
  auto permit = registration.entry()->mutex.try_lock();
  // Returning here destroys the registration, which takes this task's count back.
  if (!permit.holds()) return Guard();
  return Guard(std::move(registration), std::move(permit));
}

std::size_t ImageWriteLocks::tracked() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ImageWriteLocks::waiting(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // Uses find, since operator[] would add an entry for a path that nobody holds.
  const auto it = entries_.find(path);
  return it == entries_.end() ? 0 : it->second->mutex.waiting();
}

}  // namespace qk::services
