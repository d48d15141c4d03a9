#pragma once
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Names and payloads of the events the back end sends to the page. Every sender (commands,
// services, the loopback server) builds them here so that the page sees one form.
namespace qk::events {

inline constexpr const char* kProcessingProgress = "processing-progress";
inline constexpr const char* kProcessingComplete = "processing-complete";
inline constexpr const char* kFolderOpened = "folder-opened";

// processed / total × 100 in double precision, truncated toward zero and clamped to the signed
// 32-bit range; 0 when the quotient is not a number (0 of 0).
inline std::int32_t progress_percent(double processed, double total) {
  const double percent = processed / total * 100.0;
  if (std::isnan(percent)) return 0;
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (percent <= lowest) return std::numeric_limits<std::int32_t>::min();
  if (percent >= highest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(percent));
}

// Payload of "processing-progress" for the runs that count files.
inline nlohmann::json progress_payload(std::uint64_t processed, std::uint64_t total) {
  return {{"processed", processed},
          {"progress", progress_percent(static_cast<double>(processed), static_cast<double>(total))},
          {"total", total}};
}

// The same event as the diagnostic route sends it, with the signed values it was given.
inline nlohmann::json progress_payload_signed(std::int32_t processed, std::int32_t total) {
  return {{"processed", processed}, {"progress", progress_percent(processed, total)}, {"total", total}};
}

// Payload of "processing-complete".
inline nlohmann::json complete_payload(std::uint64_t processed, std::uint64_t total) {
  return {{"processed", processed}, {"total", total}};
}

// Payload of "folder-opened".
inline nlohmann::json folder_opened_payload(const std::string& folder_path,
                                            const std::vector<std::string>& file_paths) {
  return {{"file_count", static_cast<std::uint64_t>(file_paths.size())},
          {"file_paths", file_paths},
          {"folder_path", folder_path}};
}

}  // namespace qk::events
