#!/usr/bin/env bash
# A libFuzzer session on the fuzz targets.
#
#   tests/fuzz/run.sh [SECONDS [TARGET...]]     (default: 60 seconds for every target)
#
#   FUZZ_JOBS        sessions run at once (default 3)
#   FUZZ_BUILD_JOBS  compile jobs of the build (default 3)
#
# The targets come from a tree of their own (build-fuzz), configured with PMF_FUZZ: the whole
# tree built with clang, libFuzzer's coverage feedback, AddressSanitizer and
# UndefinedBehaviorSanitizer, each target linked with the same libraries as its replay test
# (tests/fuzz/CMakeLists.txt) and libFuzzer's main. New inputs that add coverage go to
# build-fuzz/corpus/<target>/; an input that crashes is written to tests/fuzz/corpus/<target>/
# (crash-*, leak-*, timeout-*, oom-*), where it stays as a regression input once the fault is
# mended. A target that finds a fault does not stop the others; each session's output is kept
# in build-fuzz/logs/<target>.log, and the script ends with a line per target (its rate, or
# the fault) and fails when one found a fault.
#
# To see one input again after a session:   build-fuzz/bin/<target> FILE
# To keep what a session found, minimised:  build-fuzz/bin/<target> -merge=1 \
#                                              tests/fuzz/corpus/<target> build-fuzz/corpus/<target>
# (both under the environment below: source it from build-fuzz/fuzz-env.sh).
# Everything in tests/fuzz/corpus/<target>/ is replayed by the ordinary test run
# (ctest -R <target>_corpus), without libFuzzer, under the test build's sanitizers.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build-fuzz
jobs=${FUZZ_JOBS:-3}
build_jobs=${FUZZ_BUILD_JOBS:-3}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# Optimised a little: a session at -O0 runs a third as many inputs.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DPMF_FUZZ=ON -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ || exit 1
fi
# The registry scans modules through the scanner program, in a process of its own; the modules
# a target plugs from the registry are dependencies of its program.
build_targets=(pmf-inspect-0.10 pmf-plugin-scanner)
for target in "${targets[@]}"; do
  build_targets+=("${target}_replay")
done
cmake --build "$build" -j "$build_jobs" --target "${build_targets[@]}" || exit 1

# The test environment (tests/CMakeLists.txt), with the sessions' own options.
# Every allocation through malloc, so that AddressSanitizer sees GLib's slices too (buffers,
# events and the like) and LeakSanitizer does not take the slice caches for leaks.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
export PMF_REGISTRY=$build/registry-fuzz.bin
# The address sanitizer keeps the memory it maps instead of handing it back every few seconds:
# a target that allocates per input would otherwise fault the same pages in again and again.
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Leaks are looked for input by input (libFuzzer's -detect_leaks), not once more at exit:
# GLib drops the quark table each time it outgrows it, on purpose, and a long session over
# tables with many service and stream numbers makes enough quarks for that, which the check
# at exit, unable to see GLib's stack frames, would report as a leak of g_malloc.
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0:leak_check_at_exit=0"
declare -p G_SLICE G_DEBUG PMF_REGISTRY ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS |
  sed 's/^declare -x/export/' >"$build/fuzz-env.sh"
# The registry cache, made once before the sessions that read it.
"$build/bin/pmf-inspect-0.10" >/dev/null || exit 1

# Options of a target's session beyond the common ones. librtmp loses memory on hostile
# replies (see lsan.supp): LeakSanitizer's check after each such input makes the rtmpsrc
# target's process grow to the memory limit, so its sessions look for crashes only.
declare -A session_flags=([rtmpsrc_replies_fuzz]=-detect_leaks=0)

mkdir -p "$build/logs"
# session TARGET: one target's session, its output in its log.
session() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$root/tests/fuzz/corpus/$target"
  # shellcheck disable=SC2086 # the entries are lists of options
  "$build/bin/$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    ${session_flags[$target]:-} -artifact_prefix="$root/tests/fuzz/corpus/$target/" \
    "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "fuzz: running $target for $seconds s"
  session "$target" &
  running=$((running + 1))
done
wait

# A line per target: its rate, or the fault its log names.
failed=()
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  rate=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -1)
  if grep -q '^Done [0-9]* runs' "$log"; then
    printf 'fuzz: %-28s ok     %8s runs  %6s exec/s\n' "$target" "${runs:-?}" "${rate:-?}"
  else
    fault=$(grep -m1 -E '^==[0-9]+==ERROR|runtime error|^==[0-9]+== ERROR|deadly signal|Test unit written' "$log")
    printf 'fuzz: %-28s FAULT  %s (%s)\n' "$target" "${fault:-no end of session}" "$log"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found by ${failed[*]}" >&2
  exit 1
fi
