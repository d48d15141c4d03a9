/*
 * Parses JSON with a nesting limit, enforced by a parser callback that throws a private type to
 * stop the parse at once.
 */
#include "utils/bounded_json.h"

namespace qk::utils {
namespace {

struct TooDeep {};

}  // namespace

nlohmann::json parse_json_bounded(std::string_view text, const nlohmann::json::parser_callback_t& watch) {
  const nlohmann::json::parser_callback_t bounded = [&watch](int depth, nlohmann::json::parse_event_t event,
                                                             nlohmann::json& parsed) {
    const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    // Depth counts the containers already open, so 128 levels pass and the opening of the 129th
    // throws.
    if (opens && depth >= kMaxJsonNesting) throw TooDeep{};
    return watch ? watch(depth, event, parsed) : true;
  };
  try {
    return nlohmann::json::parse(text, bounded, /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

}  // namespace qk::utils
