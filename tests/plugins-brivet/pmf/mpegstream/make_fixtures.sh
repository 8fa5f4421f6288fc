#!/bin/sh
# Program streams from two muxers (ffmpeg and mplex) with what ffmpeg extracts from each:
# the bytes of every stream ("-f data") and ffprobe's PES time stamps.
# Usage: make_fixtures.sh OUTPUT_DIRECTORY
set -e
out=$1
mkdir -p "$out"
cd "$out"
q="-hide_banner -loglevel error -y"
video="-f lavfi -i testsrc=size=64x48:rate=25:duration=2"

ffmpeg $q $video -f lavfi -i sine=duration=2:sample_rate=44100 -c:v mpeg1video -c:a mp2 \
  -f mpeg mpeg1.mpg
ffmpeg $q $video -f lavfi -i sine=duration=2:sample_rate=48000 -map 0 -map 1 -map 1 \
  -c:v mpeg2video -c:a:0 ac3 -c:a:1 mp2 -f vob vob.mpg
ffmpeg $q $video -f lavfi -i sine=duration=2 -target pal-vcd vcd.mpg
# The 33-bit clock wraps 0.72 s into the file.
ffmpeg $q -f lavfi -i testsrc=size=64x48:rate=25:duration=3 \
  -f lavfi -i sine=duration=3:sample_rate=48000 -c:v mpeg2video -c:a mp2 \
  -output_ts_offset 95443 -f vob wrap.mpg
# Time jumps by 3 s after the first second.
ffmpeg $q $video -vf "setpts='if(gte(N,25),PTS+3/TB,PTS)'" -fps_mode passthrough \
  -c:v mpeg2video -an -f vob jump.mpg
ffmpeg $q $video -pix_fmt yuv420p -f yuv4mpegpipe - | mpeg2enc -v 0 -f 0 -o mplex.m1v
ffmpeg $q -f lavfi -i sine=duration=2:sample_rate=44100 -c:a mp2 -b:a 128k mplex.mp2
mplex -v 0 -f 0 -o mplex.mpg mplex.m1v mplex.mp2
# Many small packets on both streams.
ffmpeg $q -f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i sine=duration=4 \
  -c:v mpeg1video -c:a mp2 -packetsize 300 -f mpeg small-packets.mpg
rm -f mplex.m1v mplex.mp2

for f in mpeg1 vob vcd wrap jump mplex; do
  n=$(ffprobe -v error -show_entries stream=index -of csv=p=0 $f.mpg | grep -c "^[0-9]")
  i=0
  while [ $i -lt $n ]; do
    ffmpeg $q -i $f.mpg -map 0:$i -c copy -f data $f.$i.data
    ffprobe -v error -select_streams $i -show_entries stream=id -of csv=p=0 $f.mpg | grep "^0x" | cut -d, -f1 > $f.$i.id
    ffprobe -v error -select_streams $i -show_entries packet=pts -of csv=p=0 $f.mpg > $f.$i.pts
    i=$((i + 1))
  done
done
touch stamp
