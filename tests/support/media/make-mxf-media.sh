#!/usr/bin/env bash
# Writes the MXF files of the MXF demuxer tests into DIR, made by ffmpeg from a test picture and
# a tone, and for each file NAME.mxf the list NAME.mxf.probe of what ffprobe finds in it
# (compact output: the format's start time, the streams, then every packet), and
# NAME.mxf.format with ffprobe's container tags.
#
#   make-mxf-media.sh DIR
set -euo pipefail

out=${1:?usage: make-mxf-media.sh DIR}
mkdir -p "$out"
cd "$out"

ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

# OP1a: MPEG-2 in groups of 12 with 16-bit stereo PCM; DV with 24-bit mono PCM.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
  -c:v mpeg2video -b:v 1M -g 12 -c:a pcm_s16le -ac 2 op1a-mpeg2.mxf
# Long-GOP MPEG-2 (two B-pictures between references): stored in decode order, shown by the
# index's temporal offsets.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
  -c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a pcm_s16le -ac 2 op1a-mpeg2-long-gop.mxf
ff -f lavfi -i testsrc2=size=720x576:rate=25:duration=1 \
  -f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 \
  -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s24le -ac 1 op1a-dv.mxf
# Past ten seconds, where ffmpeg starts a second body partition with its own index segment:
# long-GOP MPEG-2 whose group around 10 s starts in the first, and DV.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=11 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=11 \
  -c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a pcm_s16le -ac 2 op1a-mpeg2-11s.mxf
ff -f lavfi -i testsrc2=size=720x576:rate=25:duration=10.5 \
  -f lavfi -i sine=frequency=660:sample_rate=48000:duration=10.5 \
  -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s24le -ac 1 op1a-dv-10s.mxf
# OP-Atom: one track per file, clip-wrapped PCM and DV.
ff -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:a pcm_s24le -ac 1 \
  -f mxf_opatom opatom-pcm.mxf
ff -f lavfi -i testsrc2=size=720x576:rate=25:duration=1 -c:v dvvideo -pix_fmt yuv420p \
  -f mxf_opatom opatom-dv.mxf

for file in *.mxf; do
  ffprobe -v error -show_entries format=start_time:stream=index,codec_type,time_base \
    -show_entries packet=stream_index,pts,dts,size,flags -of compact "$file" > "$file.probe"
  ffprobe -v error -show_entries format_tags:stream_tags -of default=noprint_wrappers=1 \
    "$file" > "$file.format"
done
