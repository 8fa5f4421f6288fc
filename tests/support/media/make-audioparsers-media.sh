#!/usr/bin/env bash
# Writes the audio parsers' streams into DIR, each beside NAME.packets: the packets ffprobe
# reads from it, one a line as "pts_time,duration_time,size,flags". ffmpeg and sox make the
# coded streams; this ffmpeg has no AMR or HE-AAC encoder, so the AMR storage files are
# written here, frame by frame, with payloads of a fixed pattern.
#
#   make-audioparsers-media.sh DIR
set -euo pipefail

out=${1:?usage: make-audioparsers-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

tone() {
  echo -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2"
}

ff $(tone 44100 2) -ac 2 -c:a aac -b:a 128k -f adts lc.aac
ff $(tone 22050 2) -ac 1 -c:a aac -b:a 32k -f adts lc-mono.aac
ff $(tone 48000 2) -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 384k -f ac3 \
  surround.ac3
ff $(tone 48000 2) -ac 2 -c:a eac3 -b:a 192k -f eac3 stereo.eac3
ff $(tone 48000 2) -ac 2 -strict -2 -c:a dca -f dts core.dts
ff $(tone 44100 2) -ac 2 -sample_fmt s16 -c:a flac flac16.flac
sox -n -b 24 -r 96000 -c 2 flac24.flac synth 1 sine 440 channels 2
ff $(tone 48000 2) -ac 2 -c:a mp2 -b:a 192k layer2.mp2
ff $(tone 44100 2) -ac 2 -c:a libmp3lame -b:a 128k cbr.mp3
ff $(tone 44100 2) -ac 2 -c:a libmp3lame -q:a 4 vbr.mp3

# AMR storage files: the magic, then frames of every speech type, a SID frame and a no-data
# frame, round after round.
amr() {
  local name=$1 magic=$2 rounds=$3
  shift 3
  {
    printf '%b' "$magic"
    for ((round = 0; round < rounds; round++)); do
      for entry in "$@"; do
        local type=${entry%:*} size=${entry#*:}
        printf "\\x$(printf %02x $((type << 3 | 4)))"
        head -c "$size" /dev/zero | tr '\0' '\125'
      done
    done
  } >"$name"
}
amr speech.amr '#!AMR\n' 10 0:12 1:13 2:15 3:17 4:19 5:20 6:26 7:31 8:5 15:0
amr speech-wb.amr '#!AMR-WB\n' 10 0:17 1:23 2:32 3:36 4:40 5:46 6:50 7:58 8:60 9:5 15:0

for name in lc.aac lc-mono.aac surround.ac3 stereo.eac3 core.dts flac16.flac flac24.flac \
  layer2.mp2 cbr.mp3 vbr.mp3 speech.amr speech-wb.amr; do
  ffprobe -v error -select_streams a:0 -show_entries packet=size,pts_time,duration_time,flags \
    -of csv=p=0 "$name" | grep -v "^$" >"$name.packets"
done
