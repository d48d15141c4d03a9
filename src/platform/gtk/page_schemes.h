#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace qk::platform::gtk {

// Registers on `context` the two schemes the page loads from: app:// serves the stored page
// files with their media types and the content-security policy as a response header; asset://
// serves local JPEG and PNG files for image previews and nothing else.
void register_page_schemes(WebKitWebContext* context, std::string content_policy);

}  // namespace qk::platform::gtk
