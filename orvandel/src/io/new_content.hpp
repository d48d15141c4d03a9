// The content of a rewritten file: bytes made for it and ranges copied from
// the file it replaces, in order. Only the made bytes are held in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "io/file_io.hpp"
#include "text.hpp"

namespace orvandel {

class NewContent {
 public:
  struct Piece {
    Bytes made;                // when not from the old file
    std::uint64_t offset = 0;  // in the old file
    std::uint64_t length = 0;  // of the range, or of `made`
    bool from_old = false;
  };

  void append(ByteView bytes);
  // A range of the old file; one that continues the previous range joins it.
  void append_old(std::uint64_t offset, std::uint64_t length);

  const std::vector<Piece>& pieces() const { return pieces_; }
  std::uint64_t size() const { return size_; }

  // The whole content, the ranges taken from `old`. Fails with Io
  // "failed to fill whole buffer" when `old` is shorter than a range.
  Bytes assemble(ByteSource& old) const;

 private:
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace orvandel
