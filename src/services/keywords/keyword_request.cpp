/*
 * Prepares the parts of a keyword-service request: the address moved to https, the file name
 * reported for the image and the JSON body for the chosen method.
 */
#include "services/keywords/keyword_request.h"

#include "utils/path_text.h"
#include "utils/unicode_text.h"

#include <nlohmann/json.hpp>

namespace qk::services {

std::string secure_service_address(std::string_view serverlessurl) {
  constexpr std::string_view plain = "http://";
  std::string address;
  // Each replacement adds one byte, so the reserve covers eight of them without growing.
  address.reserve(serverlessurl.size() + 8);
  std::size_t from = 0;
  for (std::size_t at = serverlessurl.find(plain); at != std::string_view::npos;
       at = serverlessurl.find(plain, from)) {
    address.append(serverlessurl.substr(from, at - from)).append("https://");
    // The search resumes behind the match in the source text, so inserted text is never scanned.
    from = at + plain.size();
  }
  address.append(serverlessurl.substr(from));
  return address;
}

std::string keyword_file_name(std::string_view image_path) {
  const auto name = utils::path_file_name(image_path);
  if (!name || !utils::is_valid_utf8(*name)) return "unknown";
  return std::string(*name);
}

std::string keyword_request_json(const KeywordMethod& method, const KeywordRequestBody& body) {
  nlohmann::json request = {{"base64Image", body.base64_image},
                            {"filename", body.filename},
                            {"function", std::string(method.function)},
                            {"imageType", body.image_type},
                            {"userid", body.userid}};
  if (method.sends_preinput) request["preinput"] = body.preinput;
  // The replace handler puts U+FFFD for invalid UTF-8 in a field, where the default would throw.
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qk::services
