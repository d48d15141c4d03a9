// The record the program writes into an image after a keyword run: title,
// ten keywords, its comment and the resolution fields.
#pragma once

#include <string>

#include "orvandel/orvandel.hpp"

inline orvandel::ImageMetadata program_record(int round) {
  orvandel::ImageMetadata record;
  const std::string title = "Harbour at sunset, round " + std::to_string(round);
  record.keywords = {"harbour", "sunset", "boats", "sea", "dusk", "日落", "港口", "travel", "coast", "evening"};
  std::string joined;
  for (const auto& k : record.keywords) joined += (joined.empty() ? "" : ",") + k;
  const std::string comment = R"({"isdone":1,"keywords_en":")" + joined + R"(","tallowmere":"tallowmere"})";
  record.xmp = {{"Title", title}, {"Headline", title}, {"Subject", joined}, {"Keywords", joined}, {"UserComment", comment}};
  record.exif = {{"Title", title}, {"Headline", title}, {"UserComment", comment}, {"XResolution", "350"}, {"YResolution", "350"}};
  record.iptc = {{"Title", title}, {"Headline", title}, {"Keywords", joined}};
  return record;
}
