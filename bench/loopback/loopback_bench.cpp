// Serves the program's loopback routes over a catalogue that a folder import keeps refilling,
// for wrk to load (run_bench.sh).
//
//   loopback_bench <folder> <port> [once]
//       starts the server on 127.0.0.1:<port>, prints "ready", then imports <folder> again and
//       again until it is killed; with "once", imports it once and then only serves
#include "http/http_server.h"
#include "main/commands/catalogue_db.h"
#include "common/command_calls.h"
#include "platform/dialog_service.h"
#include "platform/event_sink.h"
#include "runtime/runtime.h"

#include <asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>

namespace {

class NoPage : public qk::platform::EventSink {
 protected:
  bool deliver(std::string_view, const std::string&) override { return true; }
};

using qk::bench::call;
using qk::bench::NoDialogs;

template <typename T>
T wait(qk::runtime::Runtime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

asio::awaitable<qk::services::SharedConnection> catalogue_connection() {
  auto catalogue = co_await qk::obtain<qk::CatalogueDb>().lock();
  co_return catalogue->connection;
}

}  // namespace

int main(int argc, char** argv) {
  const bool once = argc == 4 && std::string(argv[3]) == "once";
  if (argc != 3 && !once) {
    std::cerr << "usage: loopback_bench <folder> <port> [once]\n";
    return 2;
  }
  const std::string folder = argv[1];
  qk::runtime::Runtime runtime;
  NoPage page;
  NoDialogs dialogs;
  qk::CommandContext context{runtime, page, dialogs};

  qk::http::ServerSettings settings;
  settings.page_origin = "app://localhost";
  settings.ports = {static_cast<std::uint16_t>(std::stoi(argv[2]))};
  const qk::http::ServerState state{&page, wait(runtime, catalogue_connection())};
  const auto started = wait(runtime, qk::http::start_server(runtime, state, settings));
  if (!started.port) {
    std::cerr << started.error << "\n";
    return 1;
  }
  if (!once) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
  for (int round = 1;; ++round) {
    const auto began = std::chrono::steady_clock::now();
    const auto listing = call(context, "reload_folder", {{"folderPath", folder}});
    const auto reply = call(context, "get_iptc", {{"filePaths", listing["imageFiles"]}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "import %d: %ju files in %.2f s\n", round,
                 static_cast<uintmax_t>(reply["processed"].get<std::uint64_t>()), seconds);
    if (once) {
      std::printf("ready\n");
      std::fflush(stdout);
      std::promise<void>().get_future().wait();
    }
  }
}
