// The record the container harnesses write into every input.
#pragma once

#include "orvandel/image_metadata.hpp"

namespace orvandel {

inline ImageMetadata fuzz_given_record() {
  ImageMetadata given;
  given.keywords = {"a", "b"};
  given.xmp["Title"] = "t";
  given.exif["XResolution"] = "350";
  given.exif["UserComment"] = "c";
  return given;
}

}  // namespace orvandel
