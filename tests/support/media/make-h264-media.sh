#!/usr/bin/env bash
# Writes the H.264 streams of the legacyh264parse tests into DIR: byte streams made by x264
# (directly and through ffmpeg's libx264) from a test picture, the same streams in MP4 files written by ffmpeg (whose avcC the tests
# compare with the codec data the parser builds), and DIR/expected.txt with one line per
# stream: name, width, height, access units and I pictures as ffprobe counts them.
#
#   make-h264-media.sh DIR
set -euo pipefail

out=${1:?usage: make-h264-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

ff -f lavfi -i "testsrc=size=176x144:rate=30000/1001:duration=1" -pix_fmt yuv420p source.y4m

enc() {
  local name=$1
  shift
  x264 --quiet --no-progress --fps 30000/1001 --keyint 12 --min-keyint 12 "$@" -o "$name.h264" source.y4m
}

# name, then x264's arguments
enc baseline --profile baseline --slices 4 --aud
enc high --profile high --bframes 3 --b-pyramid normal --b-adapt 0
enc mbaff --profile high --tff --bframes 2
# ffmpeg's libx264 writes the CAVLC stream with an open GOP
ff -i source.y4m -c:v libx264 -profile:v main -coder 0 -g 12 -keyint_min 12 -bf 2 \
  -x264-params open-gop=1:b-adapt=0 -f h264 cavlc.h264
enc vui --profile main --bframes 0 --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800

: > expected.txt.tmp
for f in baseline high mbaff cavlc vui; do
  ff -f h264 -r 30000/1001 -i "$f.h264" -c copy "$f.mp4"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$f.h264" | tr ',' ' ')
  units=$(ffprobe -v error -show_entries packet=flags -of csv=p=0 "$f.h264" | wc -l)
  intra=$(ffprobe -v error -show_entries frame=pict_type -of csv=p=0 "$f.h264" | grep -c '^I' || true)
  echo "$f $size $units $intra" >> expected.txt.tmp
done
rm -f source.y4m
mv expected.txt.tmp expected.txt
