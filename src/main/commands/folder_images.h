#pragma once
#include <string>
#include <vector>

namespace qk::commands {

// The folder's JPEG and PNG files whose names are text, as the folder commands answer them; one
// diagnostic line says how many were left out. Throws CommandFailure when the folder cannot be
// listed.
std::vector<std::string> listed_images(const std::string& folder);

}  // namespace qk::commands
