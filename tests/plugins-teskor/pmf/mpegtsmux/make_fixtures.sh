#!/bin/sh
# An H.264/AAC MP4 from ffmpeg, its samples (bytes and sizes of each stream), the MP4's
# decoded video frames (framemd5) and ffmpeg's own ADTS stream of its AAC frames; elementary
# streams for the multiplexer (H.264 byte stream, MPEG-2 video, MP2, AC-3) with their packet
# bytes and the H.264 stream's decoded frames.
# Usage: make_fixtures.sh OUTPUT_DIRECTORY
set -e
out=$1
mkdir -p "$out"
cd "$out"
q="-hide_banner -loglevel error -y"
ffmpeg $q -f lavfi -i testsrc=size=64x48:rate=25:duration=3 -f lavfi -i sine=duration=3:sample_rate=48000 \
  -c:v libx264 -g 30 -c:a aac -ac 2 -movflags +faststart av.mp4
for s in v a; do
  ffmpeg $q -i av.mp4 -map 0:$s -c copy -f data $s.samples
  ffprobe -v error -select_streams $s -show_entries packet=size,pts_time -of csv=p=0 av.mp4 \
    | grep "^[-0-9]" > $s.sizes
done
ffmpeg $q -i av.mp4 -map 0:v -f framemd5 v.framemd5
ffmpeg $q -i av.mp4 -map 0:a -c copy -f adts a.adts
src="-f lavfi -i testsrc=size=64x48:rate=25:duration=3"
ffmpeg $q $src -c:v libx264 -bf 0 -g 25 -f h264 es.h264
ffmpeg $q $src -c:v mpeg2video -bf 0 -g 12 -f mpeg2video es.m2v
ffmpeg $q -f lavfi -i sine=duration=3:sample_rate=48000 -c:a mp2 -f mp2 es.mp2
ffmpeg $q -f lavfi -i sine=duration=3:sample_rate=48000 -ac 2 -c:a ac3 -f ac3 es.ac3
for e in h264 m2v mp2 ac3; do ffmpeg $q -i es.$e -map 0:0 -c copy -f data es.$e.bytes; done
ffmpeg $q -i a.adts -map 0:0 -c copy -f data es.adts.bytes
ffmpeg $q -i es.h264 -f framemd5 es.h264.framemd5
touch stamp
