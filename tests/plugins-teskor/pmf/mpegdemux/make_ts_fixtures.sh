#!/bin/sh
# Transport streams from ffmpeg (MPEG-2 video with MPEG audio, also as M2TS, H.264 with closed
# GOPs and AC-3, AAC alone) with what ffmpeg extracts from each: every stream's bytes ("-f data"), its PID,
# ffprobe's PES time stamps and key-frame flags, and the programme table.
# Usage: make_ts_fixtures.sh OUTPUT_DIRECTORY
set -e
out=$1
mkdir -p "$out"
cd "$out"
q="-hide_banner -loglevel error -y"
video="-f lavfi -i testsrc=size=64x48:rate=25:duration=2"
audio="-f lavfi -i sine=duration=2:sample_rate=48000"

ffmpeg $q $video $audio -c:v mpeg2video -g 12 -flags +cgop -sc_threshold 1000000000 -c:a mp2 -f mpegts mpeg2.ts
ffmpeg $q $video $audio -c:v libx264 -g 10 -x264-params open-gop=0 -c:a ac3 -f mpegts h264.ts
ffmpeg $q $audio -c:a aac -f mpegts aac.ts
# The MPEG-2 multiplex again in 192-byte packets (a time-code prefix before each sync byte),
# its streams copied unchanged.
ffmpeg $q -i mpeg2.ts -map 0 -c copy -mpegts_m2ts_mode 1 -f mpegts mpeg2.m2ts

for f in mpeg2 h264 aac; do
  ffprobe -v error -show_entries program=program_num,pmt_pid,pcr_pid -of csv=p=0 $f.ts \
    | grep "^[0-9]" > $f.program
  n=$(ffprobe -v error -show_entries stream=index -of csv=p=0 $f.ts | grep "^[0-9]" | sort -u | wc -l)
  i=0
  while [ $i -lt $n ]; do
    ffmpeg $q -i $f.ts -map 0:$i -c copy -f data $f.$i.data
    ffprobe -v error -select_streams $i -show_entries stream=id -of csv=p=0 $f.ts \
      | grep "^0x" | cut -d, -f1 | head -1 > $f.$i.id
    ffprobe -v error -select_streams $i -show_entries packet=pts,flags -of csv=p=0 $f.ts \
      > $f.$i.packets
    i=$((i + 1))
  done
done
touch stamp
