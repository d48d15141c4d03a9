// What a write changes in an existing IPTC-IIM block: the datasets that say
// the same as the XMP properties it sets, so that readers which look at IPTC
// first see the new values too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text.hpp"
#include "xmp/xmp_properties.hpp"

namespace orvandel {

// New values, plain UTF-8 text; an unset member leaves its datasets alone.
struct IptcChanges {
  std::optional<std::vector<std::string>> keywords;  // 2:25, one dataset each
  std::optional<std::string> object_name;            // 2:05, from dc:title
  std::optional<std::string> headline;               // 2:105, from photoshop:Headline
  std::optional<std::string> caption;                // 2:120, from dc:description

  bool empty() const { return !keywords && !object_name && !headline && !caption; }
};

// The datasets matching the XMP properties of `edits`.
IptcChanges iptc_changes(const std::vector<XmpEdit>& edits);

// IPTC data with the changed datasets replaced: the new ones stand where the
// first old one of their number stood (or in number order), empty values
// write none, and values are cut at a character boundary to their dataset's
// length limit. When new text that is not ASCII goes into data not marked as
// UTF-8, 1:90 is set to UTF-8 and the other texts that are not valid UTF-8
// are converted from Windows-1252, the encoding readers assume for unmarked
// data. Every other dataset is kept, in order. Nothing when the data cannot
// be read.
std::optional<Bytes> update_iptc_data(ByteView iptc, const IptcChanges& changes);

// Photoshop resources with every IPTC block updated. A digest resource that
// matched the old first IPTC block is recomputed for the new one; a digest
// that did not match is removed, so no reader takes it for a sign of stale
// IPTC or of IPTC in step with XMP. Nothing when there is no IPTC block or
// the resources or an IPTC block cannot be read.
std::optional<Bytes> update_photoshop_iptc(ByteView resources, const IptcChanges& changes);

}  // namespace orvandel
