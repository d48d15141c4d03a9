#pragma once
#include <string>

namespace qk::e2e {

struct HttpResponse {
  int status = 0;
  std::string body;
};

// One plain HTTP/1.1 request to 127.0.0.1:`port`; throws when no answer arrives.
HttpResponse http_request(int port, const std::string& method, const std::string& path, const std::string& body = {});

// True once something accepts connections on 127.0.0.1:`port`.
bool port_accepts(int port);

}  // namespace qk::e2e
