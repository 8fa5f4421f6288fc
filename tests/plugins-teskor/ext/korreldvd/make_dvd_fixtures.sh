#!/bin/sh
# DVD program streams for the DVD demuxer's tests, written by ffmpeg (and a sub-picture track
# added by spumux), with ffmpeg's extraction of every audio stream ("-f data").
set -e
out=$1
mkdir -p "$out"
cd "$out"
q="-hide_banner -loglevel error -y"
video="-f lavfi -i testsrc=size=720x576:rate=25:duration=3"
tone="-f lavfi -i sine=duration=3:sample_rate=48000"
# PAL 16:9: MPEG-2 video, AC-3 and an MP2 second track.
ffmpeg $q $video $tone -map 0 -map 1 -map 1 -target pal-dvd -b:v 1M -aspect 16:9 \
  -c:a:0 ac3 -c:a:1 mp2 -b:a:1 192k pal.mpg
# LPCM and DTS tracks.
ffmpeg $q $video $tone -map 0 -map 1 -map 1 -target pal-dvd -b:v 1M -c:a:0 pcm_dvd \
  -c:a:1 dca -b:a:1 768k -strict -2 lpcm-dts.mpg
# A sub-picture track from an RGBA picture.
ffmpeg $q -f lavfi -i "color=c=black@0.0:s=720x576,format=rgba" \
  -vf "drawbox=x=100:y=400:w=200:h=40:color=red@1.0:t=fill" -frames:v 1 sub.png
cat > spu.xml <<XML
<subpictures><stream>
<spu start="00:00:00.50" end="00:00:02.00" image="sub.png" force="yes"/>
</stream></subpictures>
XML
spumux -m dvd -s 0 spu.xml < pal.mpg > pal-spu.mpg 2>/dev/null
for f in pal lpcm-dts; do
  for i in 0 1; do
    ffmpeg $q -i $f.mpg -map 0:a:$i -c copy -f data $f.a$i.data 2>/dev/null
  done
done
touch stamp
