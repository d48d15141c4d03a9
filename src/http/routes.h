#pragma once
#include "http/server_state.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qk::http {

// The server's name in the ping reply.
inline constexpr const char* kServiceName = "quarvelin-local-server";

// The route handlers. Each answers the JSON body of a 200 reply, its fields in declared order;
// failures of the work are told inside the body.
nlohmann::ordered_json handle_ping();
nlohmann::ordered_json handle_get_single_file_by_filename(const ServerState& state, const std::string& filename);
// The same reply, only if the catalogue is free at once: nothing when the lookup would wait.
std::optional<nlohmann::ordered_json> get_single_file_by_filename_without_waiting(const ServerState& state,
                                                                                  const std::string& filename);
nlohmann::ordered_json handle_debug_get_files(const std::string& folder_path);
nlohmann::ordered_json handle_debug_open_folder(const ServerState& state, const std::string& folder_path);
nlohmann::ordered_json handle_debug_emit_progress(const ServerState& state, std::int32_t processed,
                                                   std::int32_t total);

}  // namespace qk::http
