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
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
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

  // Each figure is taken inside the page: from the user's click to the first moment (checked every
  // 4 ms) the result is there, so the driver's own round trips do not count.
  auto timed_click = [&](const std::string& css, const std::string& shown) {
    page.js("window.__clickAt = null; document.addEventListener('click', () => { window.__clickAt = performance.now(); },"
            " { capture: true, once: true });");
    page.click(css);
    return page.js_async("const done = arguments[arguments.length - 1];"
                         "(function frame() { if (window.__clickAt !== null && (" + shown + "))"
                         " return done(performance.now() - window.__clickAt); setTimeout(frame, 4); })();")
        .get<double>();
  };
  // The previews the window shows (those below the fold load when scrolled to).
  const std::string previews_loaded =
      "Array.from(document.querySelectorAll('#iptcList img[alt=\"预览\"]'))"
      ".filter((img) => { const r = img.getBoundingClientRect(); return r.bottom > 0 && r.top < window.innerHeight; })"
      ".every((img) => img.complete)";

  std::vector<double> opens;
  for (int round = 0; round < 3; ++round) {
    page.js("$('#iptcList').empty(); $('#workingDirectory').text('');");
    page.answer_dialogs(json::array({folder.str()}));
    opens.push_back(timed_click("#openFolder", "$('#iptcList tr.filerow').length > 0 && $('#fullscreen-gif').prop('hidden') && " +
                                                   previews_loaded));
  }
  report("choose folder -> first page shown", opens);

  auto on_page = [&](int target) {
    return "$('#navigator').data('page') === " + std::to_string(target) + " && " + previews_loaded;
  };
  const int pages = (count + 9) / 10;
  std::vector<double> nexts;
  for (int i = 1; i <= std::min(20, pages - 1); ++i) nexts.push_back(timed_click("#nextPage", on_page(i + 1)));
  report("next page (10 rows)", nexts);
  std::vector<double> jumps;
  for (int target : {pages, 1, pages / 2, pages - 1, 2}) {
    page.type("#page", std::to_string(target));
    jumps.push_back(timed_click("#goPage", on_page(target)));
  }
  report("GO to a far page (10 rows)", jumps);
  page.choose("#selectpagesize", "100");
  page.wait_until("$('#iptcList tr.filerow').length === 100", "100 rows a page", std::chrono::minutes(1));
  std::vector<double> hundreds;
  for (int i = 1; i <= std::min(10, (count + 99) / 100 - 1); ++i) hundreds.push_back(timed_click("#nextPage", on_page(i + 1)));
  report("next page (100 rows)", hundreds);

  const auto tool = Clock::now();
  const qk::test::ToolOutput exif = qk::test::run_tool("exiftool -q -fast -json -XMP:all -EXIF:UserComment " +
                                                       qk::test::shell_quote(folder.str()) + " > /dev/null");
  std::printf("%-34s %.0f ms (exit %d)\n", "exiftool -fast -json on the folder", ms_since(tool), exif.exit_code);
  return 0;
}
