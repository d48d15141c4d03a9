#pragma once
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qk::services {

// A folder that cannot be listed; what() is the system's text with its error number.
class FolderListingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The full paths of the JPEG and PNG files directly inside `folder`, in the order in which the
// system enumerates them. Subfolders are not entered; links count by their target. `folder` is
// used byte for byte. Image files whose paths are not valid UTF-8 cannot reach the page as text:
// they are left out and counted in `left_out_not_text` when it is given.
std::vector<std::string> read_image_folder(const std::string& folder, std::size_t* left_out_not_text = nullptr);

// The path kept for one entry of `folder`, or nothing when the entry is not an image file.
std::optional<std::string> list_image_path(const std::string& folder, std::string_view entry_name);

}  // namespace qk::services
