/*
 * Builds the JSON payloads for progress, completion and an opened folder, with one helper working
 * out the percentage.
 */
#include "main/events.h"

#include <cmath>
#include <limits>

namespace qk::events {

std::int32_t progress_percent(double processed, double total) {
  // 2 of 3 gives 66.67, cut to 66. A zero total does not trap in floating point: 0 of 0 is NaN and
  // answers 0, while 5 of 0 is infinity and answers the highest int32.
  const double percent = processed / total * 100.0;
  if (std::isnan(percent)) return 0;
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  // Casting a double outside the int32 range is undefined, so both ends are clamped before the
  // cast.
  if (percent <= lowest) return std::numeric_limits<std::int32_t>::min();
  if (percent >= highest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(percent));
}

nlohmann::json progress_payload(std::uint64_t processed, std::uint64_t total) {
  return {{"processed", processed},
          {"progress", progress_percent(static_cast<double>(processed), static_cast<double>(total))},
          {"total", total}};
}

nlohmann::json progress_payload_signed(std::int32_t processed, std::int32_t total) {
  // Negative counts are passed through: -1 of 4 gives -25.
  return {{"processed", processed}, {"progress", progress_percent(processed, total)}, {"total", total}};
}

nlohmann::json complete_payload(std::uint64_t processed, std::uint64_t total) {
  return {{"processed", processed}, {"total", total}};
}

nlohmann::json folder_opened_payload(const std::string& folder_path, const std::vector<std::string>& file_paths) {
  return {{"file_count", static_cast<std::uint64_t>(file_paths.size())},
          {"file_paths", file_paths},
          {"folder_path", folder_path}};
}

}  // namespace qk::events
