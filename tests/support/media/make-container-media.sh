#!/usr/bin/env bash
# Writes the container files of the demuxer tests into DIR, made by ffmpeg and mkvmerge from a
# test picture and a tone, and for each file NAME.EXT the list NAME.EXT.probe of what ffprobe
# finds in it (compact output: the format's start time, the streams, then every packet).
#
#   make-container-media.sh DIR
set -euo pipefail

out=${1:?usage: make-container-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

video="testsrc=size=160x120:rate=25:duration=3"
audio="sine=frequency=440:sample_rate=44100:duration=3"
meta=(-metadata title="Container test" -metadata artist="Plumora")
h264=(-c:v libx264 -preset ultrafast -g 12 -bf 2)

# ISO base media: index at the end, index first, fragmented, QuickTime, 3GPP.
ff -f lavfi -i "$video" -f lavfi -i "$audio" "${h264[@]}" -c:a aac "${meta[@]}" index-end.mp4
ff -f lavfi -i "$video" -f lavfi -i "$audio" "${h264[@]}" -c:a aac "${meta[@]}" \
  -movflags +faststart index-first.mp4
ff -f lavfi -i "$video" -f lavfi -i "$audio" "${h264[@]}" -c:a aac \
  -movflags frag_keyframe+empty_moov fragmented.mp4
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v mpeg4 -g 12 -c:a pcm_s16be "${meta[@]}" \
  movie.mov
ff -f lavfi -i "$video" -f lavfi -i "$audio" "${h264[@]}" -c:a aac -ar 16000 -ac 1 \
  -movflags +faststart movie.3gp
# Matroska by ffmpeg (H.264, Vorbis, a subtitle track) and by mkvmerge, WebM.
printf '1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,500\nWorld\n' \
  > subtitles.srt
ff -f lavfi -i "$video" -f lavfi -i "$audio" -i subtitles.srt "${h264[@]}" -c:a libvorbis \
  -c:s srt -metadata:s:a:0 language=fre "${meta[@]}" movie.mkv
mkvmerge -q -o mkvmerge.mkv index-first.mp4
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v libvpx -g 12 -b:v 200k -c:a libvorbis movie.webm
# AVI (MPEG-4 part 2 and MP3), FLV (H.264 and AAC).
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v mpeg4 -g 12 -c:a libmp3lame movie.avi
ff -f lavfi -i "$video" -f lavfi -i "$audio" "${h264[@]}" -c:a aac movie.flv
# ASF (MPEG-4 part 2 and MP3), RealMedia (AC-3 sound), AIFF (16-bit big-endian samples).
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v mpeg4 -g 12 -c:a libmp3lame movie.asf
ff -f lavfi -i "$audio" -c:a ac3 sound.rm
ff -f lavfi -i "$audio" -c:a pcm_s16be sound.aiff

for file in *.mp4 *.mov *.3gp *.mkv *.webm *.avi *.flv *.asf *.rm *.aiff; do
  ffprobe -v error -show_entries format=start_time:stream=index,codec_type,time_base \
    -show_entries packet=stream_index,pts,dts,size,flags -of compact "$file" > "$file.probe"
done
