/*
 * Replaces libjpeg's default reaction to a fatal error, which exits the process, with a jump back
 * to the code that called the codec.
 */
#include "services/imaging/jpeg_error_trap.h"

namespace qk::services {

jpeg_error_mgr* JpegErrorTrap::install(void (*on_message)(j_common_ptr, int)) {
  jpeg_error_mgr* installed = jpeg_std_error(&manager);
  manager.error_exit = jpeg_leave_on_error;
  manager.emit_message = on_message;
  return installed;
}

void jpeg_leave_on_error(j_common_ptr cinfo) {
  // The cast holds because manager is the trap's first member.
  auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  std::longjmp(trap->jump, 1);
}

}  // namespace qk::services
