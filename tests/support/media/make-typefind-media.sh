#!/usr/bin/env bash
# Writes one short file of each media format the type finders know into DIR, made with
# ffmpeg where it writes the format, with LAME for free-format MPEG audio and by hand for the
# text formats. Each file name is the
# fixture's name in the type finder tests.
#
#   make-typefind-media.sh DIR
set -euo pipefail

out=${1:?usage: make-typefind-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

# Sources: a moving test picture and a tone, a fraction of a second long.
video=(-f lavfi -i testsrc=size=176x144:rate=25:duration=0.4)
audio=(-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.4)
audio48=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.4)
picture=(-f lavfi -i testsrc=size=64x48:rate=1:duration=1 -frames:v 1)

# MPEG systems
ff "${video[@]}" "${audio[@]}" -c:v mpeg2video -c:a mp2 -f mpegts ts.ts
ff "${video[@]}" "${audio48[@]}" -c:v mpeg2video -c:a ac3 -f mpegts -mpegts_m2ts_mode 1 m2ts.m2ts
ff "${video[@]}" "${audio[@]}" -c:v mpeg1video -c:a mp2 -f mpeg system.mpg
ff "${video[@]}" "${audio48[@]}" -c:v mpeg2video -c:a ac3 -f vob program.vob

# Video elementary streams
ff "${video[@]}" -c:v mpeg1video -f mpeg1video video.m1v
ff "${video[@]}" -c:v mpeg2video -f mpeg2video video.m2v
ff "${video[@]}" -c:v mpeg4 -f m4v video.m4v
ff "${video[@]}" -c:v libx264 -pix_fmt yuv420p -f h264 video.h264

# Audio elementary streams and audio files
ff "${audio[@]}" -c:a libmp3lame -f mp3 audio.mp3
ff "${audio[@]}" -c:a mp2 -f mp2 audio.mp2
# A free-format stream (bitrate index 0, 500 kbit/s is no table rate), written by LAME itself
ff "${audio[@]}" -c:a pcm_s16le -f wav tone.wav
lame --quiet --freeformat -b 500 tone.wav audio_freeformat.mp3
rm -f tone.wav
ff "${audio[@]}" -c:a aac -f adts audio.aac
ff "${audio48[@]}" -c:a ac3 -f ac3 audio.ac3
ff "${audio48[@]}" -c:a dca -strict -2 -f dts audio.dts
ff "${audio[@]}" -c:a tta -f tta audio.tta
ff "${audio[@]}" -c:a flac -f flac audio.flac
ff "${audio[@]}" -c:a libvorbis -f ogg audio.ogg
ff "${audio[@]}" -c:a pcm_s16le -f wav audio.wav
ff "${audio[@]}" -c:a pcm_s16be -f aiff audio.aiff
ff "${audio[@]}" -c:a pcm_s16be -f au audio.au

# Containers
ff "${video[@]}" -c:v libvpx -f ivf video.ivf
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a mp2 -f matroska video.mkv
ff "${video[@]}" "${audio[@]}" -c:v libvpx -c:a libvorbis -f webm video.webm
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac -f mp4 video.mp4
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac -f mov video.mov
ff "${audio[@]}" -c:a aac -f ipod audio.m4a
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac -ar 8000 -ac 1 -f 3gp video.3gp
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a mp2 -f avi video.avi
ff "${video[@]}" "${audio[@]}" -c:v wmv2 -c:a wmav2 -f asf video.asf
ff "${video[@]}" "${audio[@]}" -c:v flv1 -c:a libmp3lame -f flv video.flv
ff -f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 -c:v mpeg2video -pix_fmt yuv422p \
  -f mxf video.mxf
ff -f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 -c:v dvvideo -pix_fmt yuv420p \
  -f dv pal.dv
ff -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=0.2 -c:v dvvideo \
  -pix_fmt yuv411p -f dv ntsc.dv

# Images
ff "${picture[@]}" -c:v mjpeg -f image2 image.jpg
ff "${picture[@]}" -c:v png -f image2 image.png
ff "${picture[@]}" -c:v gif -f image2 image.gif
ff "${picture[@]}" -c:v bmp -f image2 image.bmp
ff "${picture[@]}" -c:v jpeg2000 -format jp2 -f image2 image.jp2
ff "${picture[@]}" -c:v jpeg2000 -format j2k -f image2 image.j2k

# Text formats
printf '1\n00:00:00,500 --> 00:00:02,000\nFirst line\n\n2\n00:00:02,500 --> 00:00:04,000\nSecond line\n' \
  >subtitles.srt
printf '[5][20]First line\n[25][40]Second|line\n' >subtitles.mpl
printf '<SAMI>\n<HEAD>\n<TITLE>Fixture</TITLE>\n</HEAD>\n<BODY>\n<SYNC Start=500><P Class=ENCC>First line\n</BODY>\n</SAMI>\n' \
  >subtitles.smi
printf 'v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Fixture\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n' \
  >session.sdp
printf '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">\n<rect width="8" height="8" fill="red"/>\n</svg>\n' \
  >drawing.svg
for i in $(seq 1 40); do
  echo "Line $i of a plain text file, long enough to look like one."
done >plain.txt
