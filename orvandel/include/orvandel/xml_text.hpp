// XML character references in the texts of an XMP packet.
#pragma once

#include <string>
#include <string_view>

namespace orvandel {

// Replaces, in one pass, the five named references (&lt; &gt; &amp; &quot; &apos;) and the
// numeric ones (&#NN; &#xHH;) by their characters. Anything else, including a reference to a
// character that XML does not allow, is kept as written. Texts read from XMP keep their
// references; this gives them as the user wrote them.
std::string unescape_xml(std::string_view text);

}  // namespace orvandel
