/*
 * Joins reading and rebuilding: the old metadata is read first, plan_update turns it and the
 * caller's record into one MetadataUpdate, and the container's rebuild places that among ranges of
 * the old file. The IPTC changes are derived from the same edit list that edits the XMP packet.
 */
#include "metadata_update.hpp"

#include "image_records.hpp"
#include "io/file_io.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "png/png_chunks.hpp"
#include "xmp/xmp_editor.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {

MetadataUpdate plan_update(const ExistingMetadata& existing, const ImageMetadata& given) {
  const ImageMetadata merged = merge_records(existing.record, given);
  const std::vector<XmpEdit> edits = xmp_edits(given);
  std::optional<std::string> edited;
  if (existing.xmp_packet) edited = edit_xmp_packet(*existing.xmp_packet, edits);
  MetadataUpdate update;
  update.xmp_packet = edited ? std::move(*edited) : build_xmp_packet(merged);
  update.merged_exif = merged.exif;
  // Only the caller's fields, for a block that exists; merged_exif serves where a new one is
  // built.
  update.exif_changes = given.exif;
  update.iptc = iptc_changes(edits);
  return update;
}

NewContent plan_jpeg_rewrite(ByteSource& file, const ImageMetadata& given) {
  ExistingMetadata existing;
  existing.record = read_jpeg_record(file, true, &existing.xmp_packet);
  return plan_jpeg_rebuild(file, plan_update(existing, given));
}

NewContent plan_png_rewrite(ByteView file, const ImageMetadata& given) {
  ExistingMetadata existing;
  MemoryChunkInput input(file);
  existing.record = read_png_metadata(input, true, &existing.xmp_packet);
  return plan_png_rebuild(file, plan_update(existing, given));
}

Bytes rewrite_image(ImageFormat format, ByteView file, const ImageMetadata& given) {
  MemorySource source(file);
  // The content refers to ranges of the old file, so it is assembled from a source over the same
  // bytes.
  const NewContent content =
      format == ImageFormat::Png ? plan_png_rewrite(file, given) : plan_jpeg_rewrite(source, given);
  return content.assemble(source);
}

}  // namespace orvandel
