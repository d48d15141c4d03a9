#include "services/imaging/jpeg_decoder.h"

#include "services/imaging/jpeg_error_trap.h"
#include "services/imaging/jpeg_source.h"
#include "services/imaging/lanczos_resampler.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace qk::services {
namespace {

// Warnings stay silent, except the one that says the data ended early: a cut-off file is a
// failure, not a picture with a grey lower part.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_leave_on_error(cinfo);
}

// Ends the decode of a progressive picture with more scans than its limit: each scan is a pass
// over the picture's coefficients, so thousands of them would hold the decode for minutes.
void limit_scans(j_common_ptr cinfo) {
  const auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int limit = *static_cast<const int*>(cinfo->client_data);
  if (info->input_scan_number > limit) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    std::snprintf(trap->message, sizeof trap->message, "the picture has more than %d progressive scans",
                  limit);
    std::longjmp(trap->jump, 1);
  }
}

// Owns the decompressor for the whole decode.
struct Decompressor {
  jpeg_decompress_struct info{};
  JpegErrorTrap trap{};
  jpeg_progress_mgr progress{};
  int scan_limit = kMaxJpegScans;
  Decompressor() {
    info.err = trap.install(on_message);
    jpeg_create_decompress(&info);
    info.client_data = &scan_limit;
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

void cmyk_row_to_rgb(std::uint8_t* row, std::uint32_t count, bool inverted) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned c = row[i * 4], m = row[i * 4 + 1], y = row[i * 4 + 2], k = row[i * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    row[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
    row[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    row[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

// The libjpeg calls up to the first output row. Every C++ object lives outside, so a jump back
// here skips no destructor.
bool start_decode(Decompressor& d, JpegSource& source, const LeastSize& least, PixelSize& full) {
  if (setjmp(d.trap.jump)) return false;
  source.attach(&d.info);
  jpeg_read_header(&d.info, TRUE);
  full = {d.info.image_width, d.info.image_height};
  const J_COLOR_SPACE stored = d.info.jpeg_color_space;
  const bool grey = stored == JCS_GRAYSCALE;
  const bool cmyk = stored == JCS_CMYK || stored == JCS_YCCK;
  d.info.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
  check_decoded_bytes(full, grey ? 1 : (cmyk ? 4 : 3));  // throws before any jump can happen
  d.scan_limit = max_progressive_scans(full);
  d.info.scale_num = least ? scale_eighths(full, least(full)) : 8;
  d.info.scale_denom = 8;
  jpeg_start_decompress(&d.info);
  return true;
}

// Decodes row by row into the resizer, through one row buffer.
bool read_rows(Decompressor& d, std::uint8_t* row, LanczosRowResizer& resizer) {
  if (setjmp(d.trap.jump)) return false;
  const bool cmyk = d.info.out_color_space == JCS_CMYK;
  const bool inverted = d.info.saw_Adobe_marker != 0;  // Adobe's writers store CMYK inverted
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW rows[] = {row};
    jpeg_read_scanlines(&d.info, rows, 1);
    if (cmyk) cmyk_row_to_rgb(row, d.info.output_width, inverted);
    resizer.add_row(row, cmyk ? 3 : static_cast<std::uint32_t>(d.info.output_components));
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

}  // namespace

int max_progressive_scans(PixelSize full) {
  const std::uint64_t pixels = std::max<std::uint64_t>(1, std::uint64_t{full.width} * full.height);
  return static_cast<int>(std::clamp<std::uint64_t>(kMaxJpegScanPixels / pixels, kMinJpegScans, kMaxJpegScans));
}

DecodedPicture decode_jpeg(ByteSource& bytes, const LeastSize& least, const TargetSize& target) {
  JpegSource source(bytes);
  Decompressor d;
  PixelSize full;
  if (!start_decode(d, source, least, full)) throw DecodeError(d.trap.message);
  const PixelSize decoded{d.info.output_width, d.info.output_height};
  const auto channels = static_cast<std::uint32_t>(std::min(d.info.output_components, 3));
  LanczosRowResizer resizer(decoded, channels, target ? target(full) : decoded);
  std::vector<std::uint8_t> row(std::size_t{decoded.width} * static_cast<std::uint32_t>(d.info.output_components));
  if (!read_rows(d, row.data(), resizer)) throw DecodeError(d.trap.message);
  return {full, resizer.finish()};
}

DecodedPicture decode_jpeg(std::span<const std::uint8_t> bytes, const LeastSize& least, const TargetSize& target) {
  MemorySource source(bytes);
  return decode_jpeg(source, least, target);
}

}  // namespace qk::services
