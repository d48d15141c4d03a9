// The fake web service as a program of its own, for trying the real program without the
// maker's service:
//
//   fake-web-service --port 8443 --ca-out /tmp/fake-ca.pem
//   QK_ACCOUNT_SERVICE_URL=https://127.0.0.1:8443 QK_EXTRA_CA_FILE=/tmp/fake-ca.pem scripts/run
//
// Any e-mail and password sign in. It serves until interrupted.
#include "support/fake_service/fake_web_service.h"
#include "support/fake_service/happy_path.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  int port = 8443;
  std::string ca_out = "fake-web-service-ca.pem";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--port") {
      port = std::atoi(argv[i + 1]);
    } else if (option == "--ca-out") {
      ca_out = argv[i + 1];
    } else {
      std::cerr << "usage: fake-web-service [--port N] [--ca-out FILE]\n";
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    std::cerr << "bad port\n";
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qk::test::FakeWebService service({.port = static_cast<std::uint16_t>(port)});
  qk::test::install_happy_path(service);
  std::filesystem::copy_file(service.ca_file(), ca_out, std::filesystem::copy_options::overwrite_existing);
  std::cout << "serving " << service.base_url() << "\n"
            << "  QK_ACCOUNT_SERVICE_URL=" << service.base_url() << "\n"
            << "  QK_EXTRA_CA_FILE=" << std::filesystem::absolute(ca_out).string() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
