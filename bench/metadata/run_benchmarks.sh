#!/usr/bin/env bash
# Metadata read and write benchmarks, side by side with exiv2, exiftool and a
# plain copy. usage: run_benchmarks.sh <build dir> [work dir] [file count]
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-/tmp/orvandel-bench}
count=${3:-1000}
mkdir -p "$work/files"

fixture=$work/fixture.jpg
if [ ! -f "$fixture" ]; then
  echo "making a 24-megapixel camera-like JPEG..."
  convert -seed 3 -size 6000x4000 plasma: -attenuate 0.25 +noise Gaussian -quality 90 "$work/pixels.jpg"
  convert "$work/pixels.jpg" -resize 160x120 "$work/thumb.jpg"
  exiftool -q -overwrite_original -o "$fixture" \
    -Make=Camera -Model="Model 24" -Orientation#=1 -XResolution=300 -YResolution=300 -ResolutionUnit=inches \
    -Software="Firmware 1.2" -Artist="Ann Lee" -Copyright="(c) Ann Lee" -ExposureTime=1/250 -FNumber=5.6 \
    -ISO=200 -DateTimeOriginal="2023:05:01 18:30:00" -CreateDate="2023:05:01 18:30:00" -FocalLength=35 \
    -ExifImageWidth=6000 -ExifImageHeight=4000 -GPSLatitude=38.7 -GPSLatitudeRef=N -GPSLongitude=9.1 \
    -GPSLongitudeRef=W '-ThumbnailImage<='"$work/thumb.jpg" \
    -XMP-dc:Title="Harbour" -XMP-dc:Description="Boats in the harbour" -XMP-dc:Subject=harbour \
    -XMP-dc:Subject=boats -XMP-dc:Subject=sea "$work/pixels.jpg"
fi
ls -l "$fixture" | awk '{printf "fixture: %.1f MB\n", $5 / 1048576}'
# The same picture as an agency file: an IPTC-IIM block with its digest besides the XMP.
iptc_fixture=$work/fixture-iptc.jpg
if [ ! -f "$iptc_fixture" ]; then
  exiftool -q -o "$iptc_fixture" -IPTC:CodedCharacterSet=UTF8 -IPTC:Keywords=harbour -IPTC:Keywords=boats \
    -IPTC:ObjectName=Harbour -IPTC:Caption-Abstract="Boats in the harbour" -IPTC:By-line="Ann Lee" \
    -IPTC:City=Lisbon -Photoshop:IPTCDigest=new "$fixture"
fi

existing=$(ls "$work/files" | wc -l)
if [ "$existing" -ne "$count" ]; then
  rm -f "$work/files"/*
  for i in $(seq -w 1 "$count"); do cp "$fixture" "$work/files/IMG_$i.jpg"; done
fi
files=("$work/files"/*.jpg)
cat "${files[@]}" > /dev/null  # warm cache

rate() {  # name, seconds
  awk -v n="${#files[@]}" -v s="$2" -v name="$1" 'BEGIN { printf "%-28s %8.3f s  %8.0f files/s\n", name, s, n / s }'
}
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

echo "reading the metadata of ${#files[@]} files, one process each, single-threaded, warm cache:"
rate "orvandel read_metadata" "$(timed "$build/bench/metadata/orvandel_read_bench" "${files[@]}")"
rate "exiv2 -pa" "$(timed exiv2 -pa "${files[@]}")"
rate "exiftool -fast -j" "$(timed exiftool -fast -j "${files[@]}")"

echo "writing title, keywords and comment into the 24-megapixel JPEG:"
"$build/bench/metadata/orvandel_write_bench" "$fixture" "$work" 15
echo "the same into the JPEG that also holds an IPTC-IIM block:"
"$build/bench/metadata/orvandel_write_bench" "$iptc_fixture" "$work" 15
cp "$fixture" "$work/exiftool_target.jpg"
sync
ms=$(timed exiftool -overwrite_original -XMP-dc:Title="Harbour at sunset" -XMP-dc:Subject=harbour \
      -XMP-dc:Subject=sunset -UserComment='{"tallowmere":"tallowmere"}' "$work/exiftool_target.jpg")
awk -v s="$ms" 'BEGIN { printf "exiftool write (one process): %.1f ms\n", s * 1000 }'

echo "one write in a fresh process against cp + sync, 10 MB JPEG:"
"$(dirname "$0")/fresh_write_bench.sh" "$build" "$work"
