#pragma once
#include <string>

namespace qk::utils {

// The system's description of an error number followed by " (os error N)", the form in which
// file-system failures reach the page.
std::string os_error_text(int error_number);

}  // namespace qk::utils
