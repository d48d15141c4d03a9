/*
 * Ties each command name to its argument list and body, and finds a row by name. Rows hold spans
 * over the argument arrays above them, so those arrays must live as long as the table, which their
 * namespace scope ensures. The order inside an array is the order in which read_command_args
 * checks the keys, so it decides which of several bad arguments is reported. The table is
 * constant, so lookups need no lock and the pointers find_command returns stay valid while the
 * program runs.
 */
#include "main/command_table.h"

#include "main/commands/account_commands.h"
#include "main/commands/catalogue_surface.h"
#include "main/commands/editing_commands.h"
#include "main/commands/export_commands.h"
#include "main/commands/keyword_commands.h"

#include <array>

namespace qk {
namespace {

using enum ArgKind;

// The kind `value` lets any JSON through, null included, so the bodies of login and authenticate
// have to examine the shape themselves.
constexpr ArgSpec kCredentials[] = {{"credentials", value}};
constexpr ArgSpec kFilePaths[] = {{"filePaths", texts}};
// For dataToSave only the array itself is checked; its elements reach the body as the page sent
// them.
constexpr ArgSpec kSaveCsv[] = {{"dataToSave", values}, {"stockname", text}};
constexpr ArgSpec kTargetLang[] = {{"targetLang", text}};
constexpr ArgSpec kFolderPath[] = {{"folderPath", text}};
// Leaving xlsxType out and sending null look the same to the body: optional_text answers no value
// for both.
constexpr ArgSpec kExportXlsx[] = {{"jsonDataArray", values}, {"xlsxType", optional_text}};
constexpr ArgSpec kRemoveMetadata[] = {{"filePath", text}, {"json", text}};
constexpr ArgSpec kDeleteTempFile[] = {{"singleOrAll", integer}, {"filePath", text}};
// The integer kind checks only the 32-bit range, so zero and negative page numbers or sizes reach
// the body.
constexpr ArgSpec kLoadFromSqlite[] = {{"page", integer}, {"isdone", integer}, {"pagesize", integer}};
// The key is spelled with a small p here and in kSelectSingle, unlike "filePath" elsewhere. Keys
// are matched exactly, so a call that sends filePath to these commands is rejected for a missing
// key.
constexpr ArgSpec kLowerFilepath[] = {{"filepath", text}};
constexpr ArgSpec kSaveSingleImage[] = {{"method", integer}, {"filePath", text}, {"jsonData", value}};
constexpr ArgSpec kCountByPage[] = {{"isdone", integer}, {"pagesize", integer}};
constexpr ArgSpec kSelectAll[] = {{"isselected", integer}, {"isdone", integer}};
constexpr ArgSpec kPathAndPreinput[] = {{"filePath", text}, {"preinput", text}};
// Shared by get_normal_keywords and get_normal_enhanced_keywords; a change here alters what both
// accept.
constexpr ArgSpec kNormalKeywords[] = {{"filePath", text}, {"enorcn", integer}, {"preinput", text}};
constexpr ArgSpec kFilePath[] = {{"filePath", text}};
constexpr ArgSpec kSelectSingle[] = {{"filepath", text}, {"isselected", integer}};
constexpr ArgSpec kMethod[] = {{"method", integer}};
constexpr ArgSpec kBatch[] = {{"filePaths", texts}, {"method", integer}, {"enorcn", integer}, {"preinput", text}};
constexpr ArgSpec kIsdone[] = {{"isdone", integer}};
// Commands with this list ignore whatever arguments they are sent.
constexpr std::span<const ArgSpec> kNone{};

// The size must follow the number of rows. Too many rows fail to compile, but too few leave empty
// rows at the end, with an empty name and a null body, and an empty name would then be found by
// find_command.
const std::array<CommandSpec, 37> kCommands = {{
    {"login", kCredentials, &commands::login},
    {"logout", kNone, &commands::logout},
    {"get_iptc", kFilePaths, &commands::get_iptc},
    {"get_user", kNone, &commands::get_user},
    {"save_csv", kSaveCsv, &commands::save_csv},
    {"rename_sha", kNone, &commands::rename_sha},
    {"drop_table", kNone, &commands::drop_table},
    {"open_folder", kNone, &commands::open_folder},
    {"translation", kTargetLang, &commands::translation},
    {"check_login", kNone, &commands::check_login},
    {"get_balance", kNone, &commands::get_balance},
    {"authenticate", kCredentials, &commands::authenticate},
    {"reload_folder", kFolderPath, &commands::reload_folder},
    {"get_open_folder", kNone, &commands::get_open_folder},
    {"check_overdue", kNone, &commands::check_overdue},
    {"client_version", kNone, &commands::client_version},
    {"export_to_xlsx", kExportXlsx, &commands::export_to_xlsx},
    {"get_app_version", kNone, &commands::get_app_version},
    {"remove_metadata", kRemoveMetadata, &commands::remove_metadata},
    {"delete_temp_file", kDeleteTempFile, &commands::delete_temp_file},
    {"load_from_sqlite", kLoadFromSqlite, &commands::load_from_sqlite},
    {"get_data_to_edit", kLowerFilepath, &commands::get_data_to_edit},
    {"save_single_image", kSaveSingleImage, &commands::save_single_image},
    {"get_count_by_page", kCountByPage, &commands::get_count_by_page},
    {"select_all_update", kSelectAll, &commands::select_all_update},
    {"get_getty_keywords", kPathAndPreinput, &commands::get_getty_keywords},
    {"get_normal_keywords", kNormalKeywords, &commands::get_normal_keywords},
    {"get_prompt_keywords", kFilePath, &commands::get_prompt_keywords},
    {"select_single_update", kSelectSingle, &commands::select_single_update},
    {"get_filedata_to_export", kMethod, &commands::get_filedata_to_export},
    {"batch_process_keywords", kBatch, &commands::batch_process_keywords},
    {"get_selected_file_paths", kNone, &commands::get_selected_file_paths},
    {"get_single_file_by_path", kLowerFilepath, &commands::get_single_file_by_path},
    {"get_selected_files_number", kNone, &commands::get_selected_files_number},
    {"get_getty_enhanced_keywords", kPathAndPreinput, &commands::get_getty_enhanced_keywords},
    {"get_normal_enhanced_keywords", kNormalKeywords, &commands::get_normal_enhanced_keywords},
    {"get_files_number_by_conditions", kIsdone, &commands::get_files_number_by_conditions},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  // The loop variable has to be a reference: the address returned must be that of the table's row,
  // not of a copy that ends with the iteration.
  for (const CommandSpec& spec : kCommands)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace qk
