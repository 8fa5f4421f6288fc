#!/usr/bin/env bash
# Writes the Ogg muxer tests' input into DIR: a Matroska file of Theora and Vorbis made by
# ffmpeg from a test picture and a tone.
#
#   make-ogg-mux-media.sh DIR
set -euo pipefail

out=${1:?usage: make-ogg-mux-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

video="testsrc=size=160x120:rate=25:duration=3"
audio="sine=frequency=440:sample_rate=48000:duration=3"
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v libtheora -g 12 -c:a libvorbis theora-vorbis.mkv
