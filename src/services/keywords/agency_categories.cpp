/*
 * Decides whether a name belongs to an agency by searching that agency's fixed list from front to
 * back. The three public checks differ only in the list they hand to the shared search, and
 * nothing is allocated or changed by them.
 */
#include "services/keywords/agency_categories.h"

#include <algorithm>
#include <array>

namespace qk::services {
namespace {

// The stated size has to match the number of names: a larger one would fill the end with empty
// views, and the empty text would then count as listed. The order of the names does not matter to
// the search.
constexpr std::array<std::string_view, 25> kHelloRf = {
    "自然", "建筑", "节日", "商务", "医疗", "科技", "教育", "食物", "物体", "人物", "运动", "动物", "艺术",
    "工业", "标识", "背景", "户外", "运输", "科学", "宗教", "时尚", "抽象", "复古", "室内", "其它"};

constexpr std::array<std::string_view, 21> kAdobe = {
    "Animals",       "Buildings and Architecture", "Business",        "Culture and Religion",
    "Drinks",        "Food",                       "Graphic Resources", "Hobbies and Leisure",
    "Industry",      "Landscapes",                 "Lifestyle",       "People",
    "Plants and Flowers", "Science",               "Social Issues",   "Sports",
    "States of Mind", "Technology",                "The Environment", "Transport",
    "Travel"};

constexpr std::array<std::string_view, 27> kShutterstock = {
    "Abstract",        "Animals/Wildlife",  "Backgrounds/Textures",   "Beauty/Fashion",
    "Buildings/Landmarks", "Business/Finance", "Celebrities",          "Education",
    "Food and Drink",  "Healthcare/Medical", "Holidays",              "Illustrations/Clip-Art",
    "Industrial",      "Interiors",         "Miscellaneous",          "Nature",
    "Objects",         "Parks/Outdoor",     "People",                 "Religion",
    "Science",         "Signs/Symbols",     "Sports/Recreation",      "Technology",
    "The Arts",        "Transportation",    "Vintage"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  // No case folding or trimming takes place, so "animals" is not found in a list holding
  // "Animals".
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_hellorf_category(std::string_view name) { return listed(kHelloRf, name); }
bool is_adobe_category(std::string_view name) { return listed(kAdobe, name); }
bool is_shutterstock_category(std::string_view name) { return listed(kShutterstock, name); }

// Both names are on kHelloRf, and the pair has the two-element shape that normalize_categories
// accepts, so a second pass leaves it alone.
nlohmann::json default_hellorf_category() { return nlohmann::json::array({"背景", "其它"}); }

}  // namespace qk::services
