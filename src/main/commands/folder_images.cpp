/*
 * Lists a folder's images for the commands, turning a listing error into a `CommandFailure` with
 * the same text and reporting skipped names on stderr without failing the call.
 */
#include "main/commands/folder_images.h"

#include "main/command_failure.h"
#include "services/catalogue/folder_listing.h"

#include <cstdio>

namespace qk::commands {

std::vector<std::string> listed_images(const std::string& folder) {
  std::vector<std::string> images;
  std::size_t not_text = 0;
  try {
    images = services::read_image_folder(folder, &not_text);
  } catch (const services::FolderListingError& e) {
    throw CommandFailure(e.what());
  }
  if (not_text > 0) {
    const std::string line = "[folder] " + std::to_string(not_text) + " image file(s) of " + folder +
                             " left out: their names are not valid UTF-8 text and cannot be shown\n";
    // Written as plain data, so a percent sign in the folder's path is not taken for a format.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return images;
}

}  // namespace qk::commands
