#include "main/command_table.h"

#include "main/commands/account_commands.h"

#include <array>

namespace qk {
namespace {

using enum ArgKind;

constexpr ArgSpec kCredentials[] = {{"credentials", value}};
constexpr ArgSpec kFilePaths[] = {{"filePaths", texts}};
constexpr ArgSpec kSaveCsv[] = {{"dataToSave", values}, {"stockname", text}};
constexpr ArgSpec kTargetLang[] = {{"targetLang", text}};
constexpr ArgSpec kFolderPath[] = {{"folderPath", text}};
constexpr ArgSpec kExportXlsx[] = {{"jsonDataArray", values}, {"xlsxType", optional_text}};
constexpr ArgSpec kRemoveMetadata[] = {{"filePath", text}, {"json", text}};
constexpr ArgSpec kDeleteTempFile[] = {{"singleOrAll", integer}, {"filePath", text}};
constexpr ArgSpec kLoadFromSqlite[] = {{"page", integer}, {"isdone", integer}, {"pagesize", integer}};
constexpr ArgSpec kLowerFilepath[] = {{"filepath", text}};
constexpr ArgSpec kSaveSingleImage[] = {{"method", integer}, {"filePath", text}, {"jsonData", value}};
constexpr ArgSpec kCountByPage[] = {{"isdone", integer}, {"pagesize", integer}};
constexpr ArgSpec kSelectAll[] = {{"isselected", integer}, {"isdone", integer}};
constexpr ArgSpec kPathAndPreinput[] = {{"filePath", text}, {"preinput", text}};
constexpr ArgSpec kNormalKeywords[] = {{"filePath", text}, {"enorcn", integer}, {"preinput", text}};
constexpr ArgSpec kFilePath[] = {{"filePath", text}};
constexpr ArgSpec kSelectSingle[] = {{"filepath", text}, {"isselected", integer}};
constexpr ArgSpec kMethod[] = {{"method", integer}};
constexpr ArgSpec kBatch[] = {{"filePaths", texts}, {"method", integer}, {"enorcn", integer}, {"preinput", text}};
constexpr ArgSpec kIsdone[] = {{"isdone", integer}};
constexpr std::span<const ArgSpec> kNone{};

const std::array<CommandSpec, 36> kCommands = {{
    {"login", kCredentials, nullptr},
    {"logout", kNone, nullptr},
    {"get_iptc", kFilePaths, nullptr},
    {"get_user", kNone, nullptr},
    {"save_csv", kSaveCsv, nullptr},
    {"rename_sha", kNone, nullptr},
    {"drop_table", kNone, nullptr},
    {"open_folder", kNone, nullptr},
    {"translation", kTargetLang, nullptr},
    {"check_login", kNone, nullptr},
    {"get_balance", kNone, nullptr},
    {"authenticate", kCredentials, nullptr},
    {"reload_folder", kFolderPath, nullptr},
    {"check_overdue", kNone, nullptr},
    {"client_version", kNone, nullptr},
    {"export_to_xlsx", kExportXlsx, nullptr},
    {"get_app_version", kNone, &commands::get_app_version},
    {"remove_metadata", kRemoveMetadata, nullptr},
    {"delete_temp_file", kDeleteTempFile, nullptr},
    {"load_from_sqlite", kLoadFromSqlite, nullptr},
    {"get_data_to_edit", kLowerFilepath, nullptr},
    {"save_single_image", kSaveSingleImage, nullptr},
    {"get_count_by_page", kCountByPage, nullptr},
    {"select_all_update", kSelectAll, nullptr},
    {"get_getty_keywords", kPathAndPreinput, nullptr},
    {"get_normal_keywords", kNormalKeywords, nullptr},
    {"get_prompt_keywords", kFilePath, nullptr},
    {"select_single_update", kSelectSingle, nullptr},
    {"get_filedata_to_export", kMethod, nullptr},
    {"batch_process_keywords", kBatch, nullptr},
    {"get_selected_file_paths", kNone, nullptr},
    {"get_single_file_by_path", kLowerFilepath, nullptr},
    {"get_selected_files_number", kNone, nullptr},
    {"get_getty_enhanced_keywords", kPathAndPreinput, nullptr},
    {"get_normal_enhanced_keywords", kNormalKeywords, nullptr},
    {"get_files_number_by_conditions", kIsdone, nullptr},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kCommands)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace qk
