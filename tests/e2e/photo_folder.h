#pragma once
#include "support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qk::e2e {

// A folder of small photographs for the page to open.
class PhotoFolder {
 public:
  // Adds a JPEG (or a PNG when the name ends in .png) and answers its path.
  std::string add(const std::string& name, int width = 64, int height = 48);
  // Gives an image the program's own record and the texts of its language, as a finished image
  // has them (written by an outside tool).
  void finish(const std::string& path, const nlohmann::json& record, const std::string& title,
              const std::string& description, const std::vector<std::string>& keywords);

  // The names of the folder's files as they are on disk now, in order.
  std::vector<std::string> names() const;

  std::string str() const { return folder_.str(); }
  std::string file(const std::string& name) const { return folder_.file(name); }

 private:
  test::TempFolder folder_;
};

// The record of a normal-method image in English.
nlohmann::json normal_record(const std::string& title, const std::string& description,
                             const std::vector<std::string>& keywords, const std::string& adobe_category);
// The record of a Getty-method image.
nlohmann::json getty_record(const std::string& title, const std::string& description,
                            const std::vector<std::string>& keywords);

}  // namespace qk::e2e
