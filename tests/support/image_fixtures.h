#pragma once
#include <string>

namespace qk::test {

// Small valid images without any metadata, for the tests to add metadata to.
void write_jpeg(const std::string& path, int width, int height);
void write_png(const std::string& path, int width, int height);

}  // namespace qk::test
