#!/usr/bin/env bash
# Writes the Ogg files of the Ogg demuxer tests into DIR, made by ffmpeg and oggenc from a test
# picture and a tone, and for each file NAME.EXT the list NAME.EXT.probe of what ffprobe finds
# in it (compact output: the format's start time and duration, the streams, then every
# packet).
#
#   make-ogg-media.sh DIR
set -euo pipefail

out=${1:?usage: make-ogg-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

video="testsrc=size=160x120:rate=25:duration=8"
tone="sine=frequency=440:sample_rate=44100:duration=8"

ff -f lavfi -i "$tone" -ac 2 -c:a libvorbis vorbis.ogg
ff -f lavfi -i "$tone" -ac 1 tone.wav
oggenc -Q -o oggenc.ogg tone.wav
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=8" -c:a libopus opus.opus
ff -f lavfi -i "$tone" -c:a flac flac.oga
ff -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=8" -c:a libspeex speex.spx
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libtheora -g 12 -q:v 5 -c:a libvorbis \
  theora-vorbis.ogv
# A chain of two physical streams: the second begins where the first ends.
ff -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=1" -c:a libvorbis second.ogg
cat oggenc.ogg second.ogg > chained.ogg
# A chain of a file with itself: both chains' streams have the same serial number.
cat oggenc.ogg oggenc.ogg > repeated.ogg

for file in vorbis.ogg oggenc.ogg opus.opus flac.oga speex.spx theora-vorbis.ogv; do
  ffprobe -v error -show_entries format=start_time,duration:stream=index,codec_type,time_base \
    -show_entries packet=stream_index,pts,dts,size,flags -of compact "$file" > "$file.probe"
done
