#pragma once
#include "services/imaging/byte_source.h"
#include "services/imaging/decoded_picture.h"


namespace qk::services {

// Decodes a PNG file to 8-bit grey (grey pictures, with or without alpha) or RGB (all
// others), brought to the size `target` answers for the picture's own size (see LanczosRowResizer;
// without a `target` the picture keeps its size). Alpha is dropped, not blended; 16-bit samples
// are scaled to 8 bits. Rows go into the resampler as they are decoded, so a picture that
// shrinks is never held whole (an interlaced one is, since its rows arrive in passes). Nothing
// after the last row is read, and ancillary chunks but tRNS are passed over unkept.
// Throws DecodeError.
DecodedPicture decode_png(ByteSource& source, const TargetSize& target = nullptr);

}  // namespace qk::services
