// The fake web service as a program of its own, for trying the real program without the
// maker's service:
//
//   fake-web-service --port 8443 --ca-out /tmp/fake-ca.pem
//   QK_ACCOUNT_SERVICE_URL=https://127.0.0.1:8443 QK_EXTRA_CA_FILE=/tmp/fake-ca.pem scripts/run
//
// Any e-mail and password sign in. It serves until interrupted.
#include "support/fake_service/fake_web_service.h"
#include "support/fake_service/happy_path.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage = "usage: fake-web-service [--port N] [--ca-out FILE]\n";

struct Options {
  std::uint16_t port = 8443;
  std::string ca_out = "fake-web-service-ca.pem";
};

// The options as given, or nothing when one is unknown, lacks its value or has a value that is
// not one: the service then never starts.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[i + 1];
    if (option == "--port") {
      unsigned port = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port > 65535) return std::nullopt;
      options.port = static_cast<std::uint16_t>(port);
    } else if (option == "--ca-out" && !value.empty()) {
      options.ca_out = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string& ca_out = options->ca_out;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qk::test::FakeWebService service({.port = options->port});
  qk::test::install_happy_path(service);
  std::error_code copy_error;
  std::filesystem::copy_file(service.ca_file(), ca_out, std::filesystem::copy_options::overwrite_existing, copy_error);
  if (copy_error) {
    std::cerr << "fake-web-service: cannot write the authority to " << ca_out << ": " << copy_error.message() << "\n"
              << kUsage;
    return 2;
  }
  std::cout << "serving " << service.base_url() << "\n"
            << "  QK_ACCOUNT_SERVICE_URL=" << service.base_url() << "\n"
            << "  QK_EXTRA_CA_FILE=" << std::filesystem::absolute(ca_out).string() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
