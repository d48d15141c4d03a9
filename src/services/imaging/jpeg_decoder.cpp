#include "services/imaging/jpeg_decoder.h"

#include "services/imaging/jpeg_error_trap.h"

#include <jerror.h>

#include <csetjmp>
#include <cstdio>

namespace qk::services {
namespace {

// Warnings stay silent, except the one that says the data ended early: a cut-off file is a
// failure, not a picture with a grey lower part.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_leave_on_error(cinfo);
}

// Ends the decode of a progressive picture with more scans than kMaxJpegScans: each scan is a
// pass over every coefficient, so thousands of them would hold the decode for minutes.
void limit_scans(j_common_ptr cinfo) {
  const auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (info->input_scan_number > kMaxJpegScans) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    std::snprintf(trap->message, sizeof trap->message, "the picture has more than %d progressive scans",
                  kMaxJpegScans);
    std::longjmp(trap->jump, 1);
  }
}

// Owns the decompressor for the whole decode.
struct Decompressor {
  jpeg_decompress_struct info{};
  JpegErrorTrap trap{};
  jpeg_progress_mgr progress{};
  Decompressor() {
    info.err = trap.install(on_message);
    jpeg_create_decompress(&info);
    progress.progress_monitor = limit_scans;
    info.progress = &progress;
    // Progressive pictures keep all their coefficients in memory: hold them to the same limit.
    info.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// The smallest DCT scale (eighths) that keeps both sides at least `least`.
unsigned scale_eighths(PixelSize full, PixelSize least) {
  for (unsigned m = 1; m < 8; ++m) {
    const std::uint64_t w = (std::uint64_t{full.width} * m + 7) / 8;
    const std::uint64_t h = (std::uint64_t{full.height} * m + 7) / 8;
    if (w >= least.width && h >= least.height) return m;
  }
  return 8;
}

void cmyk_to_rgb(std::vector<std::uint8_t>& pixels, std::size_t count, bool inverted) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned c = pixels[i * 4], m = pixels[i * 4 + 1], y = pixels[i * 4 + 2], k = pixels[i * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    pixels[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
    pixels[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    pixels[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
  pixels.resize(count * 3);
}

// The libjpeg calls. Every C++ object lives outside, so a jump back here skips no destructor.
bool run_decode(Decompressor& d, std::span<const std::uint8_t> bytes, const LeastSize& least, DecodedPicture& out,
                std::string& failure) {
  if (setjmp(d.trap.jump)) {
    failure = d.trap.message;
    return false;
  }
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.info, TRUE);
  const PixelSize full{d.info.image_width, d.info.image_height};
  const J_COLOR_SPACE stored = d.info.jpeg_color_space;
  const bool grey = stored == JCS_GRAYSCALE;
  const bool cmyk = stored == JCS_CMYK || stored == JCS_YCCK;
  d.info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
  const std::uint32_t bytes_per_pixel = grey ? 1 : (cmyk ? 4 : 3);
  check_decoded_bytes(full, bytes_per_pixel);  // throws before any jump can happen
  d.info.scale_num = least ? scale_eighths(full, least(full)) : 8;
  d.info.scale_denom = 8;
  jpeg_start_decompress(&d.info);
  out.full = full;
  out.image.size = {d.info.output_width, d.info.output_height};
  out.image.channels = static_cast<std::uint32_t>(d.info.output_components);
  const std::size_t stride = std::size_t{d.info.output_width} * out.image.channels;
  out.image.pixels.resize(stride * d.info.output_height);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = out.image.pixels.data() + std::size_t{d.info.output_scanline} * stride;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  if (cmyk) {
    // Adobe's writers store CMYK inverted; that is what the Adobe marker says.
    cmyk_to_rgb(out.image.pixels, std::size_t{out.image.size.width} * out.image.size.height,
                d.info.saw_Adobe_marker != 0);
    out.image.channels = 3;
  }
  return true;
}

}  // namespace

DecodedPicture decode_jpeg(std::span<const std::uint8_t> bytes, const LeastSize& least) {
  Decompressor decompressor;
  DecodedPicture picture;
  std::string failure;
  if (!run_decode(decompressor, bytes, least, picture, failure)) throw DecodeError(failure);
  return picture;
}

}  // namespace qk::services
