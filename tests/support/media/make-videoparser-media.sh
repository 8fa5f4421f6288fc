#!/usr/bin/env bash
# Writes the streams of the videoparsersteskor and jpegformat tests into DIR, made by ffmpeg and
# x264 from a test picture, and for each stream NAME.EXT the list NAME.packets of what ffprobe
# finds in it, one packet a line: size, decoding time in microseconds (-1 where ffprobe has no
# usable time: the frames are then a frame duration apart) and 1 for a key frame or 0.
#
#   make-videoparser-media.sh DIR
set -euo pipefail

out=${1:?usage: make-videoparser-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

src="testsrc=size=176x144:rate=25:duration=2"
ff -f lavfi -i "$src" -pix_fmt yuv420p source.y4m

# MPEG-1 and MPEG-2 (interlaced, with B pictures and sequence headers at every GOP).
ff -i source.y4m -c:v mpeg1video -g 12 -bf 2 -f mpeg1video mpeg1.m1v
ff -i source.y4m -c:v mpeg2video -g 12 -bf 2 -flags +ilme+ildct -top 1 -f mpeg2video mpeg2.m2v
# H.263 with P pictures and an intra refresh.
ff -i source.y4m -c:v h263 -g 10 -f h263 h263.h263
# VC-2 (Dirac) by ffmpeg's encoder.
ff -i source.y4m -c:v vc2 -b:v 2M -f dirac vc2.drc
# Motion JPEG.
ff -i source.y4m -c:v mjpeg -q:v 4 -f mjpeg mjpeg.mjpeg
# H.264 by x264: Baseline, High with B pictures, interlaced MBAFF.
enc() {
  local name=$1
  shift
  x264 --quiet --no-progress --fps 25 --keyint 12 --min-keyint 12 "$@" -o "$name.h264" \
    source.y4m 2>/dev/null
}
enc baseline --profile baseline
enc high --profile high --bframes 3 --b-adapt 0
enc mbaff --profile high --tff --bframes 2
rm -f source.y4m

packets() {
  ffprobe -v error -show_entries packet=size,dts_time,flags -of csv=p=0 "$@" |
    awk -F, '{ t = $1 == "N/A" ? -1 : int($1 * 1000000 + 0.5); print $2, t, (index($3, "K") ? 1 : 0) }'
}
for f in mpeg1.m1v mpeg2.m2v mjpeg.mjpeg baseline.h264 high.h264 mbaff.h264; do
  packets "$f" > "${f%.*}.packets"
done
# ffprobe times raw H.263 by a guess before the second picture, and its parser marks every
# picture a key frame: the key frames are the I pictures ffprobe decodes.
ffprobe -v error -show_entries frame=pict_type -of csv=p=0 h263.h263 > h263.types
packets h263.h263 | paste -d' ' - h263.types |
  awk '{ print $1, -1, ($4 == "I" ? 1 : 0) }' > h263.packets
rm h263.types
# ffmpeg's Dirac parser gives no times and leaves the end-of-sequence unit that follows each
# picture out of the packets (the last one alone); the parser keeps it with its picture.
packets -f dirac vc2.drc | awk '$1 != 13 { print $1 + 13, -1, $3 }' > vc2.packets
