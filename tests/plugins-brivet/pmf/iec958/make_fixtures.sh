#!/bin/sh
# AC-3 streams from ffmpeg (48 kHz 2.0 at 448 kbit/s, 44.1 kHz 5.1, 32 kHz 2.0) and ffmpeg's
# IEC 61937 wrapping of each ("-f spdif", 16-bit words little-endian).
# Usage: make_fixtures.sh OUTPUT_DIRECTORY
set -e
out=$1
mkdir -p "$out"
cd "$out"
q="-hide_banner -loglevel error -y"
ffmpeg $q -f lavfi -i sine=duration=1:sample_rate=48000 -ac 2 -c:a ac3 -b:a 448k a48.ac3
ffmpeg $q -f lavfi -i sine=duration=1:sample_rate=44100 -ac 6 -c:a ac3 -b:a 384k a44.ac3
ffmpeg $q -f lavfi -i sine=duration=1:sample_rate=32000 -ac 2 -c:a ac3 a32.ac3
for f in a48 a44 a32; do
  ffmpeg $q -i $f.ac3 -c copy -f spdif $f.spdif
done
touch stamp
