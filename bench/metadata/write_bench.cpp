// Times writing a title, keywords and a comment into one image against
// copying the same file and syncing it, each repeated, medians reported.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "orvandel/orvandel.hpp"
#include "program_record.h"

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because sorting reorders it. The list must not be empty. For an even count it
// returns the upper of the two middle values: the third smallest of 4.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What a careful copy costs: read the file, write a new one, sync it, rename it.
void copy_and_sync(const std::string& from, const std::string& to) {
  // Opened at its end so that tellg() gives the size; the seek back to 0 must come before the
  // read.
  std::ifstream in(from, std::ios::binary | std::ios::ate);
  std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Lies beside the target, so the rename stays within one file system and replaces the old file
  // in one step.
  const std::string temporary = to + ".copy";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    std::perror("copy");
  }
  ::close(fd);
  ::rename(temporary.c_str(), to.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <image.jpg> <work dir> [rounds]\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1], work = argv[2];
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 15;
  const std::string target = work + "/write_target.jpg";
  // Prepared once, outside the timing. Each round then writes into this same file, so later rounds
  // meet an image that already carries a record.
  copy_and_sync(source, target);

  std::vector<double> copies, writes;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    // Goes to a file of its own, leaving the target of the metadata writes untouched. Copy and
    // write alternate, so a change in disk load touches both series.
    copy_and_sync(source, work + "/copy_target.jpg");
    copies.push_back(milliseconds_since(start));

    start = std::chrono::steady_clock::now();
    // The round number is part of the title, so the record differs from the one before. Building
    // it counts in the measured time.
    orvandel::write_metadata(target, program_record(round));
    writes.push_back(milliseconds_since(start));
  }
  const double copy = median(copies), write = median(writes);
  std::printf("copy+fsync: %.1f ms   orvandel write: %.1f ms   ratio %.2fx   (median of %d)\n", copy, write,
              write / copy, rounds);
  return 0;
}
