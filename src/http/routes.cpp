#include "http/routes.h"

#include "http/rfc3339_time.h"
#include "platform/page_event_payloads.h"
#include "services/catalogue/folder_listing.h"
#include "utils/diagnostic_line.h"

#include <chrono>
#include <optional>
#include <vector>

namespace qk::http {
namespace {

using nlohmann::ordered_json;

ordered_json server_reply(bool success, const std::string& message) {
  ordered_json reply;
  reply["success"] = success;
  reply["message"] = message;
  reply["timestamp"] = rfc3339_now();
  return reply;
}

// The images of a folder; a folder that cannot be listed holds none.
std::vector<std::string> image_paths_or_none(const std::string& folder_path) {
  try {
    return services::read_image_folder(folder_path);
  } catch (const services::FolderListingError&) {
    return {};
  }
}

enum class Lookup { Found, NotFound, Failed };

// How long a lookup on the server's event loop waits for the catalogue: about the time another
// lookup or an import's insert holds it. Whoever holds it longer (a page of rows, a reset) sends
// the lookup to a thread that may wait.
constexpr std::chrono::microseconds kLookupPatience{200};

// The lookup's reply, from `find`: it answers the first row of the name, if any, or nothing when
// the catalogue was too busy to look, and then so does this.
template <typename Find>
std::optional<ordered_json> lookup_reply(const ServerState& state, const std::string& filename, Find&& find) {
  Lookup outcome = Lookup::Failed;
  services::FileRecord row;
  if (state.catalogue) {
    try {
      std::optional<std::optional<services::FileRecord>> found = find(*state.catalogue);
      if (!found) return std::nullopt;
      outcome = *found ? Lookup::Found : Lookup::NotFound;
      if (*found) row = std::move(**found);
    } catch (const std::exception&) {
      outcome = Lookup::Failed;
    }
  }
  ordered_json reply;
  reply["success"] = outcome != Lookup::Failed;
  reply["message"] = outcome == Lookup::Found      ? "Data received"
                     : outcome == Lookup::NotFound ? "File not found"
                                                   : "Error querying file";
  reply["filedata"] = outcome == Lookup::Found ? ordered_json(services::row_object(row)) : ordered_json(nullptr);
  reply["received"] = filename;
  reply["timestamp"] = rfc3339_now();
  return reply;
}

}  // namespace

ordered_json handle_ping() {
  ordered_json reply;
  reply["success"] = true;
  reply["service"] = kServiceName;
  reply["timestamp"] = rfc3339_now();
  return reply;
}

ordered_json handle_get_single_file_by_filename(const ServerState& state, const std::string& filename) {
  // This lookup waits for the catalogue, so there is always a reply.
  return *lookup_reply(state, filename,
                       [&](services::CatalogueConnection& catalogue) -> std::optional<std::optional<services::FileRecord>> {
                         return services::find_file_by_name(catalogue, filename);
                       });
}

std::optional<ordered_json> get_single_file_by_filename_without_waiting(const ServerState& state,
                                                                        const std::string& filename) {
  return lookup_reply(state, filename, [&](services::CatalogueConnection& catalogue) {
    return services::find_file_by_name_within(catalogue, filename, kLookupPatience);
  });
}

ordered_json handle_debug_get_files(const std::string& folder_path) {
  utils::print_out("[DEBUG] get_files called with path: " + folder_path);
  const auto paths = image_paths_or_none(folder_path);
  const std::string found = "Found " + std::to_string(paths.size()) + " image files";
  utils::print_out("[DEBUG] " + found);
  return server_reply(true, found);
}

ordered_json handle_debug_open_folder(const ServerState& state, const std::string& folder_path) {
  utils::print_out("[DEBUG] open_folder called with path: " + folder_path);
  if (state.page == nullptr) return server_reply(false, "App handle not available");
  const auto paths = image_paths_or_none(folder_path);
  utils::print_out("[DEBUG] Found " + std::to_string(paths.size()) + " image files");
  (void)state.page->emit(events::kFolderOpened, events::folder_opened_payload(folder_path, paths));
  return server_reply(true, "Opened folder with " + std::to_string(paths.size()) + " files, emitting event to frontend");
}

ordered_json handle_debug_emit_progress(const ServerState& state, std::int32_t processed, std::int32_t total) {
  if (state.page == nullptr) return server_reply(false, "App handle not available");
  const auto payload = events::progress_payload_signed(processed, total);
  (void)state.page->emit(events::kProcessingProgress, payload);
  const std::string text = "Emitted progress: " + std::to_string(processed) + "/" + std::to_string(total) + " (" +
                           std::to_string(payload["progress"].get<std::int32_t>()) + "%)";
  utils::print_out("[DEBUG] " + text);
  return server_reply(true, text);
}

}  // namespace qk::http
