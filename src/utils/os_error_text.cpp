/*
 * Words errno values for replace_file's FileWriteError.
 */
#include "utils/os_error_text.h"

#include <system_error>

namespace qk::utils {

// With glibc, 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace qk::utils
