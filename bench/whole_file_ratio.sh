#!/bin/bash
# Whole files as users run them, against ffmpeg's own command on the same file: MP4 demuxing
# (every stream of the file), MPEG-TS demuxing (the same streams remuxed) and single-threaded
# 1080p H.264 decoding. Each command runs on one pinned core from a warm page cache (one run
# to warm up first), three times in turn with ffmpeg's; the median counts, by the processor
# time of the process (user + system) and by the wall clock. The last lines are the ratios
# of the processor times (ours divided by ffmpeg's: below 1, ours is faster), the wall
# clock's beside them.
#
#   bench/whole_file_ratio.sh [BUILD_DIR [DATA_DIR [CORE]]]
#
# BUILD_DIR is an optimised tree (build/ by default), DATA_DIR where the files are made once
# (/tmp/whole_file_ratio), CORE the processor the timed runs are pinned to (0).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
data=${2:-/tmp/whole_file_ratio}
core=${3:-0}
mp4=$data/testsrc2-1080p-h264-aac.mp4
ts=$data/testsrc2-1080p-h264-aac.ts

# The build tree's modules, with a cache of their own, as the tests use them.
export PMF_PLUGIN_PATH=$build/plugins
export PMF_REGISTRY=$data/registry.bin
export PMF_PLUGIN_SCANNER=$build/bin/pmf-plugin-scanner
launch=$build/bin/pmf-launch-0.10

# Two and a half minutes of 1080p H.264 (x264's superfast preset: CABAC and B-frames, 12 Mbit/s)
# with stereo AAC, some 230 MB, and the same streams remuxed into MPEG-TS.
make_files() {
  mkdir -p "$data"
  if [ ! -s "$mp4" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=150 \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=150 \
      -c:v libx264 -preset superfast -b:v 12M -maxrate 12M -bufsize 24M -pix_fmt yuv420p \
      -c:a aac -b:a 128k -ac 2 -movflags +faststart -f mp4 "$mp4.part"
    mv "$mp4.part" "$mp4"
  fi
  if [ ! -s "$ts" ]; then
    ffmpeg -v error -y -i "$mp4" -map 0 -c copy -bsf:v h264_mp4toannexb -f mpegts "$ts.part"
    mv "$ts.part" "$ts"
  fi
}

# run_once COMMAND...: prints "CPU WALL" in seconds of one pinned run, CPU being the time the
# process's threads ran (user and system, perf's task clock); fails if the command does.
run_once() {
  local stats
  stats=$(mktemp)
  if ! perf stat -e task-clock -o "$stats" -- taskset -c "$core" "$@" >/dev/null 2>&1; then
    rm -f "$stats"
    echo "failed: $*" >&2
    return 1
  fi
  awk '/task-clock/ { cpu = $1 / 1000 } /seconds time elapsed/ { wall = $1 }
       END { printf "%.4f %.4f\n", cpu, wall }' "$stats"
  rm -f "$stats"
}

# median_of_3 LIST: the middle one of three numbers.
median_of_3() {
  printf '%s\n' "$@" | sort -n | sed -n 2p
}

ratios=()
# compare NAME FILE "OUR PIPELINE" FFMPEG ARGS...: times both, each once to warm the cache,
# then three times, taking turns so that a change in the machine's load meets both alike;
# prints the medians and keeps the ratio.
compare() {
  local name=$1 file=$2 pipeline=$3 ours theirs line
  local our_cpu=() our_wall=() their_cpu=() their_wall=()
  shift 3
  # shellcheck disable=SC2086
  local our_command=("$launch" -q $pipeline) their_command=(ffmpeg -v error -nostdin "$@")
  run_once "${our_command[@]}" >/dev/null
  run_once "${their_command[@]}" >/dev/null
  for _ in 1 2 3; do
    line=$(run_once "${our_command[@]}")
    our_cpu+=("${line% *}")
    our_wall+=("${line#* }")
    line=$(run_once "${their_command[@]}")
    their_cpu+=("${line% *}")
    their_wall+=("${line#* }")
  done
  ours="$(median_of_3 "${our_cpu[@]}") $(median_of_3 "${our_wall[@]}")"
  theirs="$(median_of_3 "${their_cpu[@]}") $(median_of_3 "${their_wall[@]}")"
  printf '%-10s %6s MB | ours: %s | ffmpeg: %s\n' "$name" "$(($(stat -c %s "$file") / 1000000))" \
    "pmf-launch-0.10 $pipeline" "ffmpeg $*"
  printf '%-10s ours cpu %s s wall %s s | ffmpeg cpu %s s wall %s s\n' "$name" ${ours} ${theirs}
  ratios+=("$(awk -v n="$name" -v a="$ours" -v b="$theirs" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    printf "%s cpu ratio %.3f (wall %.3f)", n, x[1] / y[1], x[2] / y[2] }')")
}

make_files
"$launch" -q fakesrc num-buffers=1 ! fakesink >/dev/null # fills the registry cache

# Both streams of a demuxer go to a sink of their own. The demuxer's one thread feeds both, so
# the sinks do not wait to preroll (async=false): the first to preroll would hold that thread
# while the other waits for its first buffer.
compare mp4-demux "$mp4" "filesrc location=$mp4 ! qtdemux name=d d. ! fakesink async=false d. ! fakesink async=false" \
  -i "$mp4" -map 0 -c copy -f null -
compare ts-demux "$ts" "filesrc location=$ts ! mpegtsdemux name=d d. ! fakesink async=false d. ! fakesink async=false" \
  -i "$ts" -map 0 -c copy -f null -
compare h264-dec "$mp4" "filesrc location=$mp4 ! qtdemux ! ffdec_h264 threads=1 ! fakesink" \
  -threads 1 -i "$mp4" -map 0:v -f null -
# The same work: the decoder writes whole macroblocks, 1088 rows for 1080, so a 1080-row
# picture cannot be decoded in place into a buffer of raw video's layout (planes of exactly
# the picture's rows, one after the other) and ffdec_h264 copies each picture out; ffmpeg's
# null output takes libavcodec's frames as they are, its rawvideo encoder copies each into a
# packet of that same layout.
compare h264-copy "$mp4" "filesrc location=$mp4 ! qtdemux ! ffdec_h264 threads=1 ! fakesink" \
  -threads 1 -i "$mp4" -map 0:v -c:v rawvideo -f null -

echo "ratios, ours / ffmpeg's processor time (below 1: ours is faster):"
printf '%s\n' "${ratios[@]}"
