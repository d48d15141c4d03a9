// Writes the program's record into one image and exits: one write in a fresh
// process, as the program's first save after its start costs.
#include <cstdio>
#include <string>

#include "orvandel/orvandel.hpp"
#include "program_record.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <image> <round>\n", argv[0]);
    return 2;
  }
  try {
    orvandel::write_metadata(argv[1], program_record(std::stoi(argv[2])));
  } catch (const orvandel::MetadataError& error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
