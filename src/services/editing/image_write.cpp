/*
 * Hands an image's texts to the metadata bridge, turning the bridge's exception into a returned
 * value, and joins keyword lists into one text.
 */
#include "services/editing/image_write.h"

#include "utils/orvandel_bridge.h"

namespace qk::services {

asio::awaitable<std::optional<std::string>> write_image(runtime::Runtime& runtime, ImageWrite write) {
  std::optional<std::string> failure;
  try {
    co_await utils::write_metadata_to_file(runtime, std::move(write.path), std::move(write.title),
                                           std::move(write.description), std::move(write.keywords),
                                           std::move(write.comment));
  } catch (const utils::MetadataBridgeError& e) {
    // Other exception types are not caught here and reach the awaiting caller.
    failure = e.what();
  }
  co_return failure;
}

std::string join_keywords(const std::vector<std::string>& keywords, const char* separator) {
  std::string joined;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    // A separator goes only between elements, so an empty list gives the empty text.
    if (i > 0) joined += separator;
    joined += keywords[i];
  }
  return joined;
}

}  // namespace qk::services
