#!/usr/bin/env bash
# Writes MPEG audio files made by third-party encoders (LAME and TwoLAME through ffmpeg) into
# DIR, without ID3 tags (as a tag demuxer would hand them on), and DIR/expected.txt with one
# line per file: name, whether the file begins with a Xing/Info frame (1) or not (0), and the
# frame count and sample rate that ffprobe reports. ffprobe takes a Xing/Info frame as the
# file's header and does not count it.
#
#   make-mp3parse-media.sh DIR
set -euo pipefail

out=${1:?usage: make-mp3parse-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

tone() {
  echo -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=2"
}

# name, Xing frame, then the encoder's arguments
files=(
  "cbr.mp3|1|$(tone 44100) -ac 2 -c:a libmp3lame -b:a 128k"
  "vbr.mp3|1|$(tone 44100) -ac 2 -c:a libmp3lame -q:a 4"
  "plain.mp3|0|$(tone 48000) -ac 2 -c:a libmp3lame -b:a 160k -write_xing 0"
  "mpeg2.mp3|1|$(tone 22050) -ac 2 -c:a libmp3lame -b:a 64k"
  "mpeg25.mp3|1|$(tone 11025) -ac 1 -c:a libmp3lame -b:a 32k"
  "layer2.mp2|0|$(tone 48000) -ac 2 -c:a libtwolame -b:a 192k"
  "layer2-mpeg2.mp2|0|$(tone 24000) -ac 1 -c:a libtwolame -b:a 64k"
  "tagless-vbr.mp3|0|$(tone 44100) -ac 2 -c:a libmp3lame -q:a 4 -write_xing 0"
)

: >expected.txt
for entry in "${files[@]}"; do
  IFS='|' read -r name xing args <<<"$entry"
  # shellcheck disable=SC2086
  ff $args -id3v2_version 0 "$name"
  packets=$(ffprobe -v error -count_packets -select_streams a:0 \
    -show_entries stream=nb_read_packets -of csv=p=0 "$name")
  rate=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$name")
  echo "$name $xing $packets $rate" >>expected.txt
done
