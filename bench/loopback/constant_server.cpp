// The ceiling: a minimal cpp-httplib server on 127.0.0.1 that answers GET /ping with a constant,
// with the library's defaults except TCP_NODELAY, which the program's server sets as well.
//
//   constant_server <port>
#include <httplib.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: constant_server <port>\n";
    return 2;
  }
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"success":true})", "application/json");
  });
  return server.listen("127.0.0.1", std::stoi(argv[1])) ? 0 : 1;
}
