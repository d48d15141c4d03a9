/*
 * Builds a file's new content as an ordered list of pieces, then can flatten it into one buffer.
 * Made bytes gather in memory while old ranges stay as offset and length, and size_ grows with
 * both, so assemble can reserve the whole output at once.
 */
#include "io/new_content.hpp"

#include "orvandel/error.hpp"

namespace orvandel {

void NewContent::append(ByteView bytes) {
  if (bytes.empty()) return;
  if (pieces_.empty() || pieces_.back().from_old) pieces_.push_back(Piece{});
  Piece& last = pieces_.back();
  last.made.insert(last.made.end(), bytes.begin(), bytes.end());
  last.length = last.made.size();
  size_ += bytes.size();
}

void NewContent::append_old(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return;
  size_ += length;
  // A range at 100 of length 50, then one at 150 of length 10, becomes a single range of 60.
  if (!pieces_.empty() && pieces_.back().from_old && pieces_.back().offset + pieces_.back().length == offset) {
    pieces_.back().length += length;
    return;
  }
  pieces_.push_back(Piece{{}, offset, length, true});
}

Bytes NewContent::assemble(ByteSource& old) const {
  Bytes out;
  out.reserve(static_cast<std::size_t>(size_));
  for (const Piece& piece : pieces_) {
    if (!piece.from_old) {
      out.insert(out.end(), piece.made.begin(), piece.made.end());
      continue;
    }
    for (std::uint64_t done = 0; done < piece.length;) {
      const ByteView block = old.view(static_cast<std::size_t>(piece.offset + done),
                                      static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - done, ByteSource::kMaxView)));
      // An empty view means the old input ended inside the range.
      if (block.empty()) throw MetadataError::unexpected_eof();
      out.insert(out.end(), block.begin(), block.end());
      done += block.size();
    }
  }
  return out;
}

}  // namespace orvandel
