#pragma once
#include "runtime/async_mutex.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qk::services {

// One FIFO async lock per image path, so that the writes of one image (its file and its catalogue
// row) never interleave. The folder import holds it too, from reading an image to storing the row
// it read, so that row never replaces a write made in between. Paths are matched by their exact
// text. A path's lock exists only while someone holds it or waits for it.
//
// Lock order: a task may wait for the catalogue while it holds an image's lock; a task that holds
// the catalogue only tries an image's lock (try_lock) and never waits for it.
class ImageWriteLocks {
  struct Entry {
    runtime::AsyncMutex mutex;
    std::size_t users = 0;  // holders and waiters; guarded by the registry's mutex
  };

  // Keeps a path's entry alive while a task holds or waits for its lock.
  class Registration {
   public:
    Registration() = default;
    Registration(ImageWriteLocks* owner, std::string path, Entry* entry)
        : owner_(owner), path_(std::move(path)), entry_(entry) {}
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { leave(); }
    Entry* entry() const { return entry_; }

   private:
    void leave();
    ImageWriteLocks* owner_ = nullptr;
    std::string path_;
    Entry* entry_ = nullptr;
  };

 public:
  // Holds one image's lock until destroyed; an empty guard holds nothing.
  class Guard {
   public:
    Guard() = default;
    Guard(Registration registration, runtime::AsyncMutex::Guard permit)
        : registration_(std::move(registration)), permit_(std::move(permit)) {}
    Guard(Guard&&) noexcept = default;
    // Gives the held lock back before the entry it lives in can go.
    Guard& operator=(Guard&& other) noexcept {
      permit_ = std::move(other.permit_);
      registration_ = std::move(other.registration_);
      return *this;
    }
    bool holds() const { return permit_.holds(); }

   private:
    Registration registration_;        // released second: the entry goes when nobody else uses it
    runtime::AsyncMutex::Guard permit_;  // released first
  };

  ImageWriteLocks() = default;
  ImageWriteLocks(const ImageWriteLocks&) = delete;
  ImageWriteLocks& operator=(const ImageWriteLocks&) = delete;

  // Waits (without blocking a thread) until the image's lock is free, in arrival order.
  asio::awaitable<Guard> lock(std::string path);
  // Takes the image's lock when it is free now; an empty guard when it is held or awaited.
  Guard try_lock(const std::string& path);

  // How many paths have a lock right now.
  std::size_t tracked() const;
  // How many tasks wait in line for one image's lock right now.
  std::size_t waiting(const std::string& path) const;

 private:
  Registration enter(const std::string& path);
  void leave(const std::string& path);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace qk::services
