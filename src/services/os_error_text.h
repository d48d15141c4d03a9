#pragma once
#include <string>

namespace qk::services {

// The system's description of an error number followed by " (os error N)", the form in which
// file-system failures reach the page.
std::string os_error_text(int error_number);

}  // namespace qk::services
