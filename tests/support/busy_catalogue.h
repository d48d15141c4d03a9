#pragma once
#include "services/catalogue/sqlite_service.h"

#include <future>
#include <thread>

namespace qk::test {

// Holds a catalogue's connection on a thread of its own, as a long query would, from its
// construction until `release` or its end.
class BusyCatalogue {
 public:
  explicit BusyCatalogue(services::CatalogueConnection& connection)
      : holder_([this, &connection] {
          connection.with([this](sqlite3*) {
            held_.set_value();
            release_.get_future().wait();
          });
        }) {
    held_.get_future().wait();
  }
  ~BusyCatalogue() { release(); }
  BusyCatalogue(const BusyCatalogue&) = delete;
  BusyCatalogue& operator=(const BusyCatalogue&) = delete;

  void release() {
    if (!holder_.joinable()) return;
    release_.set_value();
    holder_.join();
  }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  std::thread holder_;
};

}  // namespace qk::test
