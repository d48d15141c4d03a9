// Times the depth-bounded parse of outside JSON beside a plain nlohmann-json parse without a
// depth bound, alternately (A B A B ...) over the same text held in memory, and prints the
// medians in milliseconds per MiB of text: "OURS PEER". Freed memory stays in the heap, and one
// parse of each kind runs untimed first, so that no parse is timed with the page faults of a heap
// that was given back (they vary with what else the machine runs and dwarf the parse).
//
//   json_bench <wide|deep> <mebibytes> [runs]
//     wide: one array of empty objects, "[{},{},...]"
//     deep: one array of values nested as deep as the bound lets, "[[[...{"k":0}...]],...]"
#include "base/bounded_json.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One array of copies of `member`, as long as `bytes` or a member less.
std::string array_of(std::string_view member, std::size_t bytes) {
  std::string text = "[";
  text.reserve(bytes + member.size() + 2);
  while (text.size() + member.size() + 2 <= bytes) {
    if (text.size() > 1) text += ',';
    text += member;
  }
  return text + ']';
}

// A member that, inside the outer array, reaches exactly the deepest level allowed.
std::string deepest_member() {
  const std::size_t arrays = qk::base::kMaxJsonNesting - 2;  // the outer array and the object
  return std::string(arrays, '[') + R"({"k":0})" + std::string(arrays, ']');
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Parse>
double milliseconds_of(const Parse& parse) {
  const auto start = Clock::now();
  const nlohmann::json value = parse();
  const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (value.is_discarded()) {
    std::fprintf(stderr, "the text was not parsed\n");
    std::exit(1);
  }
  return spent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: json_bench <wide|deep> <mebibytes> [runs]\n");
    return 2;
  }
  const std::string shape = argv[1];
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10) << 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if ((shape != "wide" && shape != "deep") || bytes == 0 || runs < 1) {
    std::fprintf(stderr, "usage: json_bench <wide|deep> <mebibytes> [runs]\n");
    return 2;
  }
  const std::string text = array_of(shape == "wide" ? "{}" : deepest_member(), bytes);
  const double mebibytes = static_cast<double>(text.size()) / (1 << 20);

  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  const auto ours_parse = [&] { return qk::base::parse_json_bounded(text); };
  const auto peer_parse = [&] { return nlohmann::json::parse(text, nullptr, false); };
  milliseconds_of(ours_parse);
  milliseconds_of(peer_parse);

  std::vector<double> ours, peer;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(milliseconds_of(ours_parse) / mebibytes);
    peer.push_back(milliseconds_of(peer_parse) / mebibytes);
  }
  std::printf("%.2f %.2f\n", median(ours), median(peer));
}
