#pragma once
#include "services/imaging/byte_source.h"

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace qk::services {

// libjpeg's source manager reading from a ByteSource through a buffer of its own. A source that
// ends before the picture does gets an end marker, with libjpeg's warning that the data ended
// early, as libjpeg's own sources do; a read error is raised as the decoder's error.
// Lives as long as the decompressor that uses it.
class JpegSource {
 public:
  explicit JpegSource(ByteSource& source);
  void attach(j_decompress_ptr info);

 private:
  static void init(j_decompress_ptr) {}
  static boolean fill(j_decompress_ptr info);
  static void skip(j_decompress_ptr info, long count);
  static void term(j_decompress_ptr) {}

  // libjpeg's manager and the way back from it to its owner.
  struct Manager {
    jpeg_source_mgr base;
    JpegSource* owner;
  };
  static JpegSource& owner_of(j_decompress_ptr info) { return *reinterpret_cast<Manager*>(info->src)->owner; }

  Manager manager_{};
  ByteSource& source_;
  std::vector<JOCTET> buffer_;
};

}  // namespace qk::services
