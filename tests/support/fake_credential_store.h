#pragma once
#include "platform/credential_store.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace qk::test {

// A credential store in memory. Tests make it refuse writes of chosen user names, refuse
// everything, or stall (as a locked keyring waiting for its prompt does).
class FakeCredentialStore : public platform::CredentialStore {
 public:
  std::set<std::string> refused_users;  // store() of these fails
  bool unusable = false;                // every call fails
  std::chrono::milliseconds stall{0};   // every call waits this long first

  void store(const std::string& service, const std::string& user, const std::string& secret) override {
    const Call call(*this);
    std::lock_guard lock(mutex_);
    if (unusable || refused_users.count(user)) throw platform::CredentialError("the keyring refused the write");
    entries_[{service, user}] = secret;
    ++writes_[user];
  }
  std::optional<std::string> read(const std::string& service, const std::string& user) override {
    const Call call(*this);
    std::lock_guard lock(mutex_);
    if (unusable) throw platform::CredentialError("the keyring is not available");
    auto it = entries_.find({service, user});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  bool remove(const std::string& service, const std::string& user) override {
    const Call call(*this);
    std::lock_guard lock(mutex_);
    if (unusable) throw platform::CredentialError("the keyring is not available");
    return entries_.erase({service, user}) > 0;
  }

  // Waits until no call is inside the store any more, a stalled one included (at most `limit`);
  // answers whether none is.
  bool wait_until_idle(std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (in_flight_ > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return in_flight_ == 0;
  }

  // Back to an empty store that works.
  void reset() {
    std::lock_guard lock(mutex_);
    refused_users.clear();
    unusable = false;
    stall = {};
    entries_.clear();
    writes_.clear();
  }

  std::optional<std::string> entry(const std::string& service, const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({service, user});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& service, const std::string& user, const std::string& secret) {
    std::lock_guard lock(mutex_);
    entries_[{service, user}] = secret;
  }
  int writes_of(const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = writes_.find(user);
    return it == writes_.end() ? 0 : it->second;
  }

 private:
  // One call inside the store: counted while it lasts, and stalled first when the test asks.
  class Call {
   public:
    explicit Call(const FakeCredentialStore& store) : store_(store) {
      ++store_.in_flight_;
      if (store_.stall.count() > 0) std::this_thread::sleep_for(store_.stall);
    }
    ~Call() { --store_.in_flight_; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    const FakeCredentialStore& store_;
  };

  mutable std::atomic<int> in_flight_{0};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::map<std::string, int> writes_;
};

}  // namespace qk::test
