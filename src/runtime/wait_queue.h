#pragma once
#include <asio/associated_executor.hpp>
#include <asio/post.hpp>

#include <deque>
#include <memory>
#include <utility>

namespace qk::runtime {

// A suspended waiter: the completion handler of an awaiting coroutine, type-erased so that
// waiters of any executor can share one queue. Resuming posts the handler to its own executor,
// so a waiter never runs inside the code that released it.
class PendingWaiter {
 public:
  template <typename Handler>
  explicit PendingWaiter(Handler&& handler)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  void resume() && {
    auto impl = std::move(impl_);
    impl->post();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void post() = 0;
  };
  template <typename Handler>
  struct Impl final : Base {
    explicit Impl(Handler h) : handler(std::move(h)) {}
    void post() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace qk::runtime
