#include "base/bounded_json.h"

namespace qk::base {
namespace {

using nlohmann::json;

// A pass over the text that keeps no value: it follows how deep arrays and objects nest and
// stops at the first one deeper than kMaxJsonNesting, or at the first fault of the text.
// (nlohmann's parser callback cannot do this cheaply: with a callback, the parser searches the
// enclosing container for discarded values each time an object closes, which is quadratic in
// the number of objects.)
class NestingCheck {
 public:
  explicit NestingCheck(const TopLevelKeyWatch& watch) : watch_(watch) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    if (depth_ == 1 && watch_) watch_(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  bool open() { return ++depth_ <= kMaxJsonNesting; }
  bool close() {
    --depth_;
    return true;
  }

  const TopLevelKeyWatch& watch_;
  int depth_ = 0;
};

}  // namespace

nlohmann::json parse_json_bounded(std::string_view text, const TopLevelKeyWatch& watch) {
  NestingCheck check(watch);
  if (!json::sax_parse(text, &check)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace qk::base
