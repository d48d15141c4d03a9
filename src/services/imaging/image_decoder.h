#pragma once
#include "services/imaging/decoded_picture.h"

#include <string>

namespace qk::services {

// Reads and decodes a whole image file and brings its pixels to the size `target` answers for
// the picture's full size (see LanczosRowResizer). The kind is chosen by the file name's
// extension alone ("jpg", "jpeg" or "png", any letter case); the content is not examined for
// another kind. Throws DecodeError with the decoder's text.
DecodedPicture decode_image_file(const std::string& path, const TargetSize& target);

}  // namespace qk::services
