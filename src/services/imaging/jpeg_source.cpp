/*
 * Lets libjpeg pull its input from a ByteSource. Once attach has hooked the manager in, libjpeg
 * calls fill whenever its buffer runs empty and skip to pass over data it does not want. The
 * callbacks are static and find their JpegSource through the owner pointer stored behind the
 * manager.
 */
#include "services/imaging/jpeg_source.h"

#include "services/imaging/jpeg_error_trap.h"

#include <jerror.h>

#include <cstring>

namespace qk::services {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
const JOCTET kEndMarker[] = {0xFF, JPEG_EOI};

}  // namespace

JpegSource::JpegSource(ByteSource& source) : source_(source), buffer_(kBufferBytes) {
  manager_.base.init_source = init;
  manager_.base.fill_input_buffer = fill;
  manager_.base.skip_input_data = skip;
  manager_.base.resync_to_restart = jpeg_resync_to_restart;
  manager_.base.term_source = term;
  manager_.owner = this;
}

void JpegSource::attach(j_decompress_ptr info) { info->src = &manager_.base; }

boolean JpegSource::fill(j_decompress_ptr info) {
  JpegSource* self = &owner_of(info);
  const std::size_t n = self->source_.read(self->buffer_.data(), self->buffer_.size());
  if (n == 0) {
    // read answers 0 for an error as well as for the end, and only the failure text tells them
    // apart.
    if (!self->source_.failure().empty()) {
      auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
      std::snprintf(trap->message, sizeof trap->message, "%s", self->source_.failure().c_str());
      std::longjmp(trap->jump, 1);
    }
    // The message handler may jump away here; if it returns, the end marker lets libjpeg finish
    // the picture.
    WARNMS(info, JWRN_JPEG_EOF);
    self->manager_.base.next_input_byte = kEndMarker;
    self->manager_.base.bytes_in_buffer = sizeof kEndMarker;
    return TRUE;
  }
  self->manager_.base.next_input_byte = self->buffer_.data();
  self->manager_.base.bytes_in_buffer = n;
  return TRUE;
}

void JpegSource::skip(j_decompress_ptr info, long count) {
  JpegSource* self = &owner_of(info);
  // With 100 bytes buffered and 250 to skip, 150 remain after one pass and come off the refilled
  // buffer. A count of 0 or less changes nothing.
  while (count > static_cast<long>(self->manager_.base.bytes_in_buffer)) {
    count -= static_cast<long>(self->manager_.base.bytes_in_buffer);
    fill(info);
  }
  if (count > 0) {
    self->manager_.base.next_input_byte += count;
    self->manager_.base.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

}  // namespace qk::services
