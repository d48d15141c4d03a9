// Times the page in the real window on a large folder:
//   page_bench [count]   (default 5000 images of 320 × 240)
// prints the time from choosing the folder to the first page of rows shown, and the time of each
// page switch (next page, and GO to a far page), then the same folder read by exiftool for
// comparison.
#include "page_session.h"
#include "photo_folder.h"
#include "support/run_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::printf("%-34s n=%zu  median %.0f ms  mean %.0f ms  max %.0f ms\n", what, times.size(), times[times.size() / 2],
              sum / static_cast<double>(times.size()), times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 5000;
  qk::e2e::PhotoFolder folder;
  const auto made = Clock::now();
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "img-%05d.jpg", i);
    folder.add(name, 320, 240);
  }
  std::printf("made %d images in %.1f s\n", count, ms_since(made) / 1000);

  qk::e2e::PageSession page;
  page.wait_until("$('#loading').prop('hidden')", "the sign-in check");
  page.js("$('#login').prop('hidden', true);");

  std::vector<double> opens;
  for (int round = 0; round < 3; ++round) {
    page.js("$('#iptcList').empty(); $('#workingDirectory').text('');");
    page.answer_dialogs(json::array({folder.str()}));
    const auto start = Clock::now();
    page.click("#openFolder");
    page.wait_until("$('#iptcList tr.filerow').length > 0 && $('#fullscreen-gif').prop('hidden')",
                    "the first page", std::chrono::minutes(5));
    opens.push_back(ms_since(start));
  }
  report("choose folder -> first page shown", opens);

  // A page switch ends when the new page's rows and their previews are there.
  const std::string switched =
      "$('#navigator').data('page') === %PAGE% && Array.from(document.querySelectorAll('#iptcList img[alt=\"预览\"]'))"
      ".every((img) => img.complete)";
  auto wait_page = [&](int target) {
    std::string condition = switched;
    condition.replace(condition.find("%PAGE%"), 6, std::to_string(target));
    page.wait_until(condition, "page " + std::to_string(target), std::chrono::minutes(1));
  };
  std::vector<double> nexts;
  for (int i = 1; i <= 20; ++i) {
    const auto start = Clock::now();
    page.click("#nextPage");
    wait_page(i + 1);
    nexts.push_back(ms_since(start));
  }
  report("next page (10 rows)", nexts);
  std::vector<double> jumps;
  const int pages = (count + 9) / 10;
  for (int target : {pages, 1, pages / 2, pages - 1, 2}) {
    const auto start = Clock::now();
    page.type("#page", std::to_string(target));
    page.click("#goPage");
    wait_page(target);
    jumps.push_back(ms_since(start));
  }
  report("GO to a far page (10 rows)", jumps);

  const auto tool = Clock::now();
  const qk::test::ToolOutput exif = qk::test::run_tool("exiftool -q -fast -json -XMP:all -EXIF:UserComment " +
                                                       qk::test::shell_quote(folder.str()) + " > /dev/null");
  std::printf("%-34s %.0f ms (exit %d)\n", "exiftool -fast -json on the folder", ms_since(tool), exif.exit_code);
  return 0;
}
