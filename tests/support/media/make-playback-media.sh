#!/usr/bin/env bash
# Writes the playback bins' media into DIR: the MPEG audio files of make-mp3parse-media.sh
# (LAME and TwoLAME through ffmpeg, with DIR/expected.txt), "programs.ts", a transport
# stream from ffmpeg's muxer with two programmes of one MPEG audio stream each, and
# "download.mov", a QuickTime file of AAC audio.
#
#   make-playback-media.sh DIR
set -euo pipefail

out=${1:?usage: make-playback-media.sh DIR}
"$(dirname "$0")/make-mp3parse-media.sh" "$out"
cd "$out"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=1" \
  -map 0:a -map 1:a -c:a libtwolame -b:a 128k \
  -program title=one:st=0 -program title=two:st=1 -f mpegts programs.ts
# A QuickTime file, a container that is better downloaded than streamed.
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:a aac -f mov download.mov
