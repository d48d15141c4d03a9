#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace qk::services {

// libjpeg's error manager set up to jump back to the caller's setjmp on a fatal error, keeping
// the library's message. Lives next to the codec structure it serves.
struct JpegErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // Prepares the manager; `on_message` receives warnings and trace messages.
  jpeg_error_mgr* install(void (*on_message)(j_common_ptr, int));
};

// Formats the pending message into the trap and jumps back to its setjmp.
[[noreturn]] void jpeg_leave_on_error(j_common_ptr cinfo);

}  // namespace qk::services
