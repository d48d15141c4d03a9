#pragma once
#include <string>
#include <string_view>

namespace qk::utils {

// Replaces, in one pass, the five named XML references (&lt; &gt; &amp; &quot; &apos;) and the
// numeric ones (&#NN; &#xHH;) by their characters. Anything else, including a reference to a
// character that XML does not allow, is kept as written.
std::string decode_xml_references(std::string_view text);

}  // namespace qk::utils
