#!/usr/bin/env bash
# Writes the Ogg Vorbis files of the Vorbis header tests into DIR: oggenc at several qualities,
# channel counts and rates, and ffmpeg's own Vorbis encoder, from tones made by ffmpeg.
#
#   make-vorbis-media.sh DIR
set -euo pipefail

out=${1:?usage: make-vorbis-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

for rate in 8000 22050 44100 48000; do
  for channels in 1 2; do
    ff -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=2" -ac "$channels" -fflags +bitexact \
      "tone-$rate-$channels.wav"
  done
done
for quality in -1 3 10; do
  oggenc -Q -q "$quality" -o "oggenc-q$quality-44100-2.ogg" tone-44100-2.wav
done
oggenc -Q -q 2 -o oggenc-q2-8000-1.ogg tone-8000-1.wav
oggenc -Q -q 5 -o oggenc-q5-22050-1.ogg tone-22050-1.wav
oggenc -Q -q 4 -o oggenc-q4-48000-2.ogg tone-48000-2.wav
ff -i tone-44100-2.wav -c:a vorbis -strict experimental ffmpeg-44100-2.ogg
ff -i tone-22050-1.wav -c:a libvorbis -q:a 1 ffmpeg-libvorbis-22050-1.ogg
rm -f tone-*.wav
