#include "main/commands/folder_commands.h"

#include "main/command_failure.h"
#include "services/catalogue/folder_listing.h"
#include "utils/unicode_text.h"

namespace qk::commands {
namespace {

using nlohmann::json;

constexpr const char* kFolderDialogTitle = "选择图片文件夹";

json refused(const char* message) { return {{"error", true}, {"message", message}}; }

json folder_reply(const std::string& folder) {
  std::vector<std::string> images;
  try {
    images = services::read_image_folder(folder);
  } catch (const services::FolderListingError& e) {
    throw CommandFailure(e.what());
  }
  if (images.empty()) return refused("未找到图像文件或文件夹中不包含支持的图像文件。");
  return {{"folderPath", folder}, {"imageFiles", std::move(images)}};
}

}  // namespace

asio::awaitable<json> open_folder(CommandContext& context, const CommandArgs&) {
  std::string title = kFolderDialogTitle;
  const auto chosen = co_await context.dialogs.pick_folder(std::move(title));
  if (!chosen) co_return refused("用户取消了选择文件夹");
  co_return folder_reply(utils::to_valid_utf8(*chosen));
}

asio::awaitable<json> reload_folder(CommandContext&, const CommandArgs& args) {
  co_return folder_reply(args.text("folderPath"));
}

}  // namespace qk::commands
