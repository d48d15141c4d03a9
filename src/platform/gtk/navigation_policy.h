#pragma once
#include "platform/url_opener.h"

#include <webkit2/webkit2.h>

namespace qk::platform::gtk {

// Keeps the web view on the stored page: navigations elsewhere (other schemes, dropped files)
// are refused, no second window is ever opened, and a click on a link with target "_blank" to an
// http, https, mailto or tel address is handed to `opener` instead.
void keep_view_on_page(WebKitWebView* view, UrlOpener& opener);

}  // namespace qk::platform::gtk
