/*
 * Makes image files for the end-to-end tests and gives them the metadata of a finished image. add
 * writes the pixels, normal_record or getty_record builds the JSON, and finish has exiftool store
 * that JSON and the texts in the file at the given path, so the file must exist by then. names
 * reads the disk afresh on each call and so shows what is there at that moment.
 */
#include "photo_folder.h"

#include "support/image_fixtures.h"
#include "support/run_tool.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace qk::e2e {

using nlohmann::json;

std::string PhotoFolder::add(const std::string& name, int width, int height) {
  const std::string path = folder_.file(name);
  // The length test keeps size() - 4 from wrapping round for short names. "a.png" gives a PNG; a
  // bare ".png" and "A.PNG" give JPEGs.
  if (name.size() > 4 && name.substr(name.size() - 4) == ".png")
    test::write_png(path, width, height);
  else
    test::write_jpeg(path, width, height);
  return path;
}

std::vector<std::string> PhotoFolder::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    if (entry.is_regular_file()) found.push_back(entry.path().filename().string());
  // The directory iterator promises no order, so the list can be compared only after this sort.
  std::sort(found.begin(), found.end());
  return found;
}

void PhotoFolder::finish(const std::string& path, const json& record, const std::string& title,
                         const std::string& description, const std::vector<std::string>& keywords) {
  // The record in plain ASCII (JSON escapes), so the comment needs no character set.
  std::string command = "exiftool -q -overwrite_original -UserComment=" + test::shell_quote(record.dump(-1, ' ', true)) +
                        " -XMP-dc:Title=" + test::shell_quote(title) +
                        " -XMP-dc:Description=" + test::shell_quote(description);
  // One argument per keyword makes exiftool write a list with an entry for each; a joined value
  // would count as one keyword.
  for (const std::string& keyword : keywords) command += " -XMP-dc:Subject=" + test::shell_quote(keyword);
  const test::ToolOutput result = test::run_tool(command + " " + test::shell_quote(path));
  if (result.exit_code != 0) throw std::runtime_error("exiftool failed: " + result.err);
}

json normal_record(const std::string& title, const std::string& description, const std::vector<std::string>& keywords,
                   const std::string& adobe_category) {
  return json{{"tallowmere", "tallowmere"},
              {"enorcn", 0},
              {"title_en", title},
              {"title_cn", "天空"},
              {"description_en", description},
              {"description_cn", "大海上的蓝天"},
              {"keywords_en", keywords},
              {"keywords_cn", {"天空", "大海"}},
              {"keykeywords_cn", {"天空"}},
              {"hellorf_category", {"自然"}},
              {"adobe_category", adobe_category},
              {"shutterstock_category", "Nature"},
              {"method", 0},
              {"iskeywords", 1},
              {"isgetty", 0},
              {"isdone", 1}};
}

// Unlike in the normal record, enorcn is the string "0" here, not the number 0, and the text keys
// carry no language suffix.
json getty_record(const std::string& title, const std::string& description, const std::vector<std::string>& keywords) {
  return json{{"tallowmere", "tallowmere"}, {"enorcn", "0"}, {"title", title},    {"description", description},
              {"keywords", keywords},       {"method", 1},    {"iskeywords", 1}, {"isgetty", 1},
              {"isdone", 1}};
}

}  // namespace qk::e2e
