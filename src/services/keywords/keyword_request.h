#pragma once
#include "services/keywords/keyword_method.h"

#include <string>
#include <string_view>

namespace qk::services {

// The user's keyword-service address with every "http://" turned into "https://".
std::string secure_service_address(std::string_view serverlessurl);

// The image's file name as the service and the deduction receive it: the last component of
// the path, or "unknown" when there is none or it is not valid UTF-8.
std::string keyword_file_name(std::string_view image_path);

// What one keyword request carries besides its address.
struct KeywordRequestBody {
  std::string base64_image;
  std::string filename;
  std::string image_type;
  std::string preinput;
  std::string userid;
};

// The request body as compact JSON text, members in byte order; `preinput` only for the
// methods that send it.
std::string keyword_request_json(const KeywordMethod& method, const KeywordRequestBody& body);

// One POST to the keyword service.
struct KeywordHttpRequest {
  std::string url;
  std::string token;  // goes into "Authorization: Bearer <token>"
  std::string body;   // JSON text
};

}  // namespace qk::services
