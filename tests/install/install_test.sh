#!/bin/bash
# Installs the build tree the way a packager does, into a staging directory below a prefix of
# its own (DESTDIR=WORK/stage, --prefix WORK/prefix), and checks the installed tree: every file
# landed below the staged prefix; the libraries, their public headers (no private ones) and
# pkg-config files, the modules, the registry scanner, the tools and their plain-name links are
# where they belong, and nothing of the tests is among them; every installed header compiles
# against the installed tree alone; and a C program built through pkg-config alone runs a
# pipeline from the installed modules (tests/install/installed_program.c).
#
# Usage: install_test.sh BUILD_DIR C_COMPILER CXX_COMPILER PROGRAM_SOURCE [LINK_FLAG...]
# (LINK_FLAG: what a program needs to link the installed libraries, such as the sanitizers').
set -euo pipefail

build=$1
cc=$2
cxx=$3
program_source=$4
shift 4
link_flags=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/plumora-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
stage=$work/stage
root=$stage$prefix

fail() {
  printf 'install_test: %b\n' "$*" >&2
  exit 1
}

if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
fi

# Everything below the staged prefix: a destination that ignores the prefix lands elsewhere in
# the staging directory, one that ignores DESTDIR at the prefix itself.
outside=$(find "$stage" -mindepth 1 ! -type d ! -path "$root/*")
[ -z "$outside" ] || fail "installed outside the prefix:\n$outside"
[ ! -e "$prefix" ] || fail "installed without DESTDIR:\n$(find "$prefix" ! -type d)"
# The manifest names the files as they will be, without DESTDIR.
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "the install manifest lists files outside the prefix:\n$outside"

core_pc=$(find "$root" -name plumora-0.10.pc)
[ -n "$core_pc" ] || fail "no plumora-0.10.pc installed"
export PKG_CONFIG_PATH=${core_pc%/*}
libraries=(plumora-0.10 plumora-base-0.10 plumora-check-0.10 plumora-controller-0.10
  plumora-dataprotocol-0.10 plumora-app-0.10 plumora-audio-0.10 plumora-fft-0.10
  plumora-interfaces-0.10 plumora-netbuffer-0.10 plumora-pbutils-0.10 plumora-riff-0.10
  plumora-rtp-0.10 plumora-rtsp-0.10 plumora-tag-0.10 plumora-video-0.10 plumora-colorspace-0.10
  plumora-legacyresample-0.10 plumora-mpegdemux-0.10
  plumora-basecamerabinsrc-0.10 plumora-rtsp-server-0.10 plumora-avdemux-0.10
  plumora-avmux-0.10)
for library in "${libraries[@]}"; do
  pkg-config --exists --print-errors "$library" || fail "no usable $library.pc"
done
libdir=$(realpath "$(pkg-config --variable=libdir plumora-0.10)")
includedir=$(realpath "$(pkg-config --variable=includedir plumora-0.10)")/plumora-0.10
pluginsdir=$(realpath "$(pkg-config --variable=pluginsdir plumora-0.10)")
toolsdir=$(realpath "$(pkg-config --variable=toolsdir plumora-0.10)")
for dir in "$libdir" "$includedir" "$pluginsdir" "$toolsdir"; do
  case $dir in "$root"/*) ;; *) fail "a pkg-config directory is outside the prefix: $dir" ;; esac
done

# The product and nothing else: the tools with their plain-name links to the wrapper and the
# demonstration programs (PMF_INSTALLED_EXAMPLES, the build's list), the scanner, the modules
# of the build tree's plug-in directory (not the tests' own modules), the shared libraries, and
# public headers only.
expected_tools=$(printf '%s\n' pmf-inspect pmf-inspect-0.10 pmf-launch pmf-launch-0.10 pmf-run \
  pmf-typefind pmf-typefind-0.10 pmf-xmlinspect pmf-xmlinspect-0.10 \
  ${PMF_INSTALLED_EXAMPLES:-} | LC_ALL=C sort | paste -sd ' ')
tools=$(find "$toolsdir" -mindepth 1 -printf '%P\n' | LC_ALL=C sort | paste -sd ' ')
[ "$tools" = "$expected_tools" ] || fail "tools installed: $tools"
for tool in pmf-inspect pmf-launch pmf-typefind pmf-xmlinspect; do
  [ "$(readlink "$toolsdir/$tool")" = pmf-run ] || fail "$tool is not a link to pmf-run"
done
PATH='' "$toolsdir/pmf-launch" --pmf-list-mm | grep -qx '0\.10' ||
  fail "pmf-launch does not find pmf-launch-0.10 beside it"
scanner=$(find "$root" -name pmf-plugin-scanner -path '*/plumora-0.10/*')
[ -x "${scanner:-/nonexistent}" ] || fail "no installed registry scanner"
[ -f "$pluginsdir/libpmfcoreelements.so" ] || fail "no installed modules in $pluginsdir"
for module in "$pluginsdir"/*; do
  [ -f "$build/plugins/${module##*/}" ] || fail "installed a module of the tests: $module"
done
for library in "$libdir"/*; do
  case ${library##*/} in
    libplumora-0.10.so | libpmf*-0.10.so | pkgconfig | plumora-0.10) ;;
    *) fail "installed something besides the libraries: $library" ;;
  esac
done
private=$(find "$includedir" -name '*_private.h')
[ -z "$private" ] || fail "installed private headers:\n$private"

# Every installed header, with what it includes, comes from the installed tree.
(cd "$includedir" && find pmf -name '*.h' | sort | sed 's/.*/#include <&>/') >"$work/headers.cpp"
# shellcheck disable=SC2046  # the flags are words
"$cxx" -std=c++20 -fsyntax-only $(pkg-config --cflags "${libraries[@]}") "$work/headers.cpp" ||
  fail "the installed headers do not compile on their own"

# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags plumora-0.10 plumora-base-0.10 \
  plumora-video-0.10) -o "$work/installed_program" "$program_source" \
  $(pkg-config --libs plumora-0.10 plumora-base-0.10 plumora-video-0.10) "${link_flags[@]}" ||
  fail "the program does not build against the installed tree"
PMF_REGISTRY=$work/registry.bin LD_LIBRARY_PATH=$libdir \
  "$work/installed_program" "$libdir" "$pluginsdir" ||
  fail "the program built against the installed tree failed"
