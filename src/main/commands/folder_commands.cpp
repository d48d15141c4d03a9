#include "main/commands/folder_commands.h"

#include "main/command_failure.h"
#include "main/commands/folder_images.h"
#include "main/commands/open_folder_record.h"
#include "main/commands/renamed_folder.h"
#include "utils/unicode_text.h"

namespace qk::commands {
namespace {

using nlohmann::json;

constexpr const char* kFolderDialogTitle = "选择图片文件夹";
const std::string kFolderNotText = "文件夹路径不是有效的 UTF-8 文本，无法打开: ";

json refused(const char* message) { return {{"error", true}, {"message", message}}; }

// Answers the folder's images; a folder with images becomes the open folder. Listed once the
// renames of the catalogue's files under way have ended, so that it names no file they move.
asio::awaitable<json> folder_reply(const std::string& folder) {
  co_await renames_ended();
  std::vector<std::string> images = listed_images(folder);
  if (images.empty()) co_return refused("未找到图像文件或文件夹中不包含支持的图像文件。");
  co_await remember_open_folder(folder, images);
  co_return json{{"folderPath", folder}, {"imageFiles", std::move(images)}};
}

}  // namespace

asio::awaitable<json> open_folder(CommandContext& context, const CommandArgs&) {
  // Held while the chooser is open: a page loaded again meanwhile learns the user's answer.
  auto change = open_folder_change();
  std::string title = kFolderDialogTitle;
  const auto chosen = co_await context.dialogs.pick_folder(std::move(title));
  if (!chosen) co_return refused("用户取消了选择文件夹");
  // The page holds paths as text: a folder whose path is not UTF-8 could be listed, but none of
  // its images could be named to the page.
  if (!utils::is_valid_utf8(*chosen)) throw CommandFailure(kFolderNotText + utils::to_valid_utf8(*chosen));
  co_return co_await folder_reply(*chosen);
}

asio::awaitable<json> reload_folder(CommandContext&, const CommandArgs& args) {
  auto change = open_folder_change();
  co_return co_await folder_reply(args.text("folderPath"));
}

asio::awaitable<json> get_open_folder(CommandContext&, const CommandArgs&) {
  const std::optional<OpenFolder> open = co_await settled_open_folder();
  if (!open) co_return nullptr;
  co_return json{{"folderPath", open->folder_path}, {"imageFiles", open->image_files}, {"imported", open->imported}};
}

}  // namespace qk::commands
