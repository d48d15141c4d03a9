#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qk::events {

inline constexpr const char* kProcessingProgress = "processing-progress";
inline constexpr const char* kProcessingComplete = "processing-complete";
inline constexpr const char* kFolderOpened = "folder-opened";

// processed / total × 100 in double precision, truncated toward zero and clamped to the signed
// 32-bit range; 0 when the quotient is not a number (0 of 0).
std::int32_t progress_percent(double processed, double total);

// Payload of "processing-progress" for the runs that count files.
nlohmann::json progress_payload(std::uint64_t processed, std::uint64_t total);
// The same event as the diagnostic route sends it, with the signed values it was given.
nlohmann::json progress_payload_signed(std::int32_t processed, std::int32_t total);
// Payload of "processing-complete".
nlohmann::json complete_payload(std::uint64_t processed, std::uint64_t total);
// Payload of "folder-opened".
nlohmann::json folder_opened_payload(const std::string& folder_path, const std::vector<std::string>& file_paths);

}  // namespace qk::events
