#!/usr/bin/env bash
# A short libFuzzer session on the fuzz targets.
#
#   tests/fuzz/run.sh [SECONDS [TARGET...]]     (default: 60 seconds for every target)
#
# The framework core comes from a build of its own without sanitizers (build-fuzz/core), so
# that only the code under test is instrumented; clang compiles only the base library and the targets, with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer. New inputs that add coverage go
# to build-fuzz/corpus/<target>/; an input that crashes is written to
# tests/fuzz/corpus/<target>/ (crash-*, leak-*, timeout-*), where it stays as a regression
# input once the fault is mended.
#
# To see one input again after a session:   build-fuzz/<target> FILE
# To keep what a session found, minimised:  build-fuzz/<target> -merge=1 \
#                                              tests/fuzz/corpus/<target> build-fuzz/corpus/<target>
# Everything in tests/fuzz/corpus/<target>/ is replayed by the ordinary test run
# (ctest -R <target>_corpus), without libFuzzer, under the test build's sanitizers.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build-fuzz
core=$build/core

if [ ! -f "$core/build.ninja" ]; then
  cmake -S "$root" -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
fi
# With the scanner program the registry loads the modules it scans in a process of its own: a
# module scanned in the target's process would register again the types that the target
# compiles in, which GLib refuses.
cmake --build "$core" --target plumora pmfvideo pmfaudio pmftag pmf-plugin-scanner

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

glib_modules=(glib-2.0 gobject-2.0 gmodule-2.0 gthread-2.0)
read -ra glib_cflags <<<"$(pkg-config --cflags "${glib_modules[@]}")"
read -ra glib_libs <<<"$(pkg-config --libs "${glib_modules[@]}")"
cflags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
        -DGLIB_VERSION_MIN_REQUIRED=GLIB_VERSION_2_74 -DGLIB_VERSION_MAX_ALLOWED=GLIB_VERSION_2_74
        -I"$root" -I"$root/libs" -I"$root/plugins-vellam/pmf-libs" -I"$root/plugins-teskor/pmf-libs"
        -I"$root/pmf-rtsp-server" -I"$core"
        "${glib_cflags[@]}")
# What the base library's own build defines: its log domain, and the core's text domain
# through which its user texts translate.
base_cflags=(-DG_LOG_DOMAIN=\"PlumoraBase\" -DGETTEXT_PACKAGE=\"plumora-0.10\")
# patchdetect's element code reads frame layouts from the video library; the MPEG audio
# parsers and nsfdec use the audio library's header tables and output formats.
libs=(-L"$core/lib" -Wl,-rpath,"$core/lib" -lplumora-0.10 -lpmfvideo-0.10 -lpmfaudio-0.10
      "${glib_libs[@]}" -lz)

# The base library and the shared support, compiled once for every target.
objects=()
mkdir -p "$build/obj"
for source in "$root"/libs/pmf/base/*.cpp; do
  object=$build/obj/$(basename "$source" .cpp).o
  clang++ "${cflags[@]}" "${base_cflags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done
clang++ "${cflags[@]}" -c "$root/tests/fuzz/fuzz_support.cpp" -o "$build/obj/fuzz_support.o"
objects+=("$build/obj/fuzz_support.o")
# What a target needs of the core build: the modules it runs from the registry, or libraries
# and generated sources its module code uses.
declare -A core_targets=(
  [decodebin2_fuzz]="pmfpbutils pmfplugin_coreelements pmfplugin_typefindfunctions
                     pmfplugin_mpegaudioparse pmfplugin_mpegdemux2"
  [musepackdec_fuzz]=pmfplugin_coreelements
  [sfsrc_fuzz]=pmfplugin_coreelements
  [rtmpsrc_replies_fuzz]=pmfplugin_coreelements
  [korreldvd_demux_fuzz]="pmfvideo pmfpbutils"
  [udpuri_fuzz]=pmfnetbuffer
  [kateparse_fuzz]=pmftag
  [kdp_stream_fuzz]=pmfdataprotocol
  [coglogo_fuzz]=cog_generated
  [oss4_driver_fuzz]="pmfinterfaces pmfplugin_oss4"
  [celtdec_fuzz]=pmftag)
for target in "${targets[@]}"; do
  # shellcheck disable=SC2086 # the entries are lists of targets
  if [ -n "${core_targets[$target]:-}" ]; then cmake --build "$core" --target ${core_targets[$target]}; fi
  # The cog line kernels the core build generated, compiled as the C they are.
  if [ "$target" = coglogo_fuzz ]; then
    read -ra orc_cflags <<<"$(pkg-config --cflags orc-0.4)"
    clang -g -O1 -w "${orc_cflags[@]}" "${glib_cflags[@]}" -c "$core/plugins-teskor/ext/cog/cogorc.c" \
      -o "$build/obj/cogorc.o"
  fi
done

# Targets over the pure code of a plug-in module compile that module too, less its entry point
# (and the directories whose helpers it links, space-separated), or only the files named.
# The PES filter the MPEG demuxers share is a library of its own (libs/pmf/mpegdemux).
mpegdemux_dirs="plugins-teskor/pmf/mpegdemux plugins-teskor/pmf/mpegtsdemux plugins-teskor/pmf/h264parse
                libs/pmf/mpegdemux"
# The conditional-access stack of the dvb module, without the elements around it.
dvb_cam_sources=$(printf 'plugins-teskor/sys/dvb/%s.cpp ' camutils camtransport camsession \
  camapplication camhostresources camdevice)
# The cog frame library (the module's elements left out), with the kernels and tables the core
# build generates for it.
cog_sources=$(printf 'plugins-teskor/ext/cog/%s.cpp ' cogframe cogvirtframe coglinear cogcolor \
  cogutils cogcolorspace_fastpath cogcolortable cogpng cogmse_sum cogscale_chain)
# The decoding bins of the uridecodebin module, without the URI bin's entry point.
decodebin_sources=$(printf 'plugins-vellam/pmf/playback/%s.cpp ' autoplug pmfplay-enum pmfdecodebin2 \
  pmfuridecodebin)
# The simulated devices of the test support, which the OSS 4 target answers through.
devsim_sources=$(printf 'tests/support/%s.cpp ' pmf_devsim pmf_cdrom_sim pmf_oss_sim pmf_v4l2_sim \
  pmf_dvb_sim pmf_oss4_sim pmf_oss4_mixer_sim)
# The audio parsers with the code they frame through: the ADTS header decoder and the MPEG
# audio parser's framing.
audioparsers_dirs="plugins-oskel/pmf/audioparsers libs/pmf/codecs plugins-brivet/pmf/mpegaudioparse"
# The video parsers, with the MPEG video vocabulary they share with the older MPEG video parser.
videoparsers_dirs="plugins-teskor/pmf/videoparsers plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.cpp"
declare -A module_of=([typefind_fuzz]=plugins-vellam/pmf/typefind
                      [aacparse_fuzz]=$audioparsers_dirs
                      [amrparse_fuzz]=$audioparsers_dirs
                      [ac3parse_fuzz]=$audioparsers_dirs
                      [dcaparse_fuzz]=$audioparsers_dirs
                      [flacparse_fuzz]=$audioparsers_dirs
                      [mpegaudioparse_fuzz]=$audioparsers_dirs
                      [mp3frames_fuzz]=plugins-brivet/pmf/mpegaudioparse
                      [mpegts_stream_fuzz]=$mpegdemux_dirs
                      [mpegts_section_fuzz]=$mpegdemux_dirs
                      [mpegts_parse_fuzz]=$mpegdemux_dirs
                      [pesfilter_fuzz]=$mpegdemux_dirs
                      [sectionfilter_fuzz]=$mpegdemux_dirs
                      [mpegtsdemux_fuzz]=$mpegdemux_dirs
                      [mpegdemux_fuzz]="plugins-brivet/pmf/mpegstream libs/pmf/mpegdemux"
                      [mpegpsdemux_fuzz]=$mpegdemux_dirs
                      [korreldvd_demux_fuzz]="plugins-teskor/ext/korreldvd $mpegdemux_dirs"
                      [ac3padder_fuzz]=plugins-brivet/pmf/iec958
                      [mpegtsmux_prepare_fuzz]=plugins-teskor/pmf/mpegtsmux
                      [ivfparse_fuzz]=plugins-teskor/pmf/ivfparse
                      [h264nal_fuzz]=plugins-teskor/pmf/h264parse
                      [legacyh264parse_fuzz]=plugins-teskor/pmf/h264parse
                      [mpegvideoparse_fuzz]=plugins-teskor/pmf/mpegvideoparse
                      [mpeg4videoparse_fuzz]=plugins-teskor/pmf/mpeg4videoparse
                      [mpegvideoparser_fuzz]="$videoparsers_dirs"
                      [h263parse_fuzz]="$videoparsers_dirs"
                      [diracparse_fuzz]="$videoparsers_dirs"
                      [h264parser_fuzz]="$videoparsers_dirs plugins-teskor/pmf/h264parse/h264nal.cpp"
                      [raopreply_fuzz]=plugins-teskor/ext/apexsink/raop_reply.cpp
                      [jpegparse_fuzz]=plugins-teskor/pmf/jpegformat
                      [dtmf_tone_detect_fuzz]=plugins-teskor/pmf/dtmf/tone_detect.cpp
                      [vad_fuzz]=plugins-teskor/pmf/removesilence/vad.cpp
                      [tta_header_fuzz]=plugins-teskor/pmf/tta
                      [ttadec_fuzz]=plugins-teskor/pmf/tta
                      [vcdparse_fuzz]=plugins-teskor/pmf/cdxaparse
                      [cdxaparse_fuzz]=plugins-teskor/pmf/cdxaparse
                      [hdvparse_fuzz]=plugins-teskor/pmf/hdvparse
                      [patchdetect_fuzz]=plugins-teskor/pmf/patchdetect
                      [nsf_fuzz]=plugins-teskor/pmf/nsf
                      [jp2kcodestream_fuzz]=plugins-teskor/pmf/jp2kdecimator
                      [jp2kdecimate_fuzz]=plugins-teskor/pmf/jp2kdecimator
                      [mpl2_fuzz]=plugins-vellam/pmf/subparse
                      [subparse_fuzz]=plugins-vellam/pmf/subparse
                      [camstack_fuzz]=$dvb_cam_sources
                      [channels_fuzz]=plugins-teskor/sys/dvb/parsechannels.cpp
                      [vp8frame_fuzz]="plugins-teskor/pmf/rtpvp8 plugins-vellam/pmf-libs/pmf/rtp"
                      [vmnc_fuzz]=plugins-teskor/pmf/vmnc
                      [flxdec_fuzz]="plugins-oskel/pmf/flx/flx_color.cpp plugins-oskel/pmf/flx/flx_decoder.cpp"
                      [spu_fuzz]="plugins-teskor/pmf/dvdspu/spurender.cpp plugins-teskor/pmf/dvdspu/spu_decoder.cpp"
                      [udpuri_fuzz]=plugins-oskel/pmf/udp
                      [coglogo_fuzz]=$cog_sources
                      [oss4_driver_fuzz]=$devsim_sources
                      [jp2kdec_fuzz]=plugins-teskor/ext/jp2k
                      [rsvgdec_fuzz]=plugins-teskor/ext/rsvg
                      [gdkpixbufdec_fuzz]=plugins-oskel/ext/gdkpixbuf
                      [mimdec_fuzz]=plugins-teskor/ext/mimic
                      [xviddec_fuzz]=plugins-teskor/ext/xvid
                      [musepackdec_fuzz]=plugins-teskor/ext/musepack
                      [flacdec_fuzz]=plugins-oskel/ext/flac
                      [flacdec_pull_fuzz]=plugins-oskel/ext/flac
                      [sfsrc_fuzz]=plugins-teskor/ext/sndfile
                      [bz2dec_fuzz]=plugins-teskor/ext/bz2
                      [gsmdec_fuzz]=plugins-teskor/ext/gsm
                      [festival_reply_fuzz]=plugins-teskor/pmf/festival/festival_protocol.cpp
                      [flvtags_fuzz]=plugins-teskor/ext/rtmp
                      [rtmpsrc_replies_fuzz]=plugins-teskor/ext/rtmp
                      [decodebin2_fuzz]=$decodebin_sources
                      [rtpdepayload_fuzz]="plugins-oskel/pmf/rtp plugins-teskor/pmf/rtpvp8 plugins-vellam/pmf-libs/pmf/rtp"
                      [rtpdtmfdepay_fuzz]="plugins-teskor/pmf/dtmf plugins-vellam/pmf-libs/pmf/rtp"
                      [kateparse_fuzz]=plugins-teskor/ext/kate
                      [oggdemux_fuzz]=plugins-vellam/ext/ogg
                      [celtdec_fuzz]=plugins-teskor/ext/celt
                      [celtheader_fuzz]=plugins-teskor/ext/celt/celt_codec.cpp
                      [realvideodec_fuzz]=plugins-teskor/ext/real
                      [rtspmessage_fuzz]=plugins-vellam/pmf-libs/pmf/rtsp
                      [rtspclient_fuzz]="pmf-rtsp-server/pmf/rtsp-server plugins-vellam/pmf-libs/pmf/rtsp plugins-vellam/pmf-libs/pmf/rtp")
# Outside libraries of a module's code beyond those every target links (with their headers
# where they are not in the compiler's own search path).
declare -A extra_libs=([korreldvd_demux_fuzz]="-lpmfpbutils-0.10 $(pkg-config --libs dvdnav dvdread)"
                       [decodebin2_fuzz]="-lpmfpbutils-0.10"
                       [oggdemux_fuzz]="$(pkg-config --cflags --libs ogg)"
                       [celtdec_fuzz]="-lpmftag-0.10 $(pkg-config --cflags --libs opus)"
                       [celtheader_fuzz]="$(pkg-config --cflags --libs opus)"
                       [realvideodec_fuzz]="-DPMF_REAL_FAKE_DIR=\"$build/real\""
                       [jp2kdec_fuzz]="$(pkg-config --cflags --libs libopenjp2)"
                       [rsvgdec_fuzz]="$(pkg-config --cflags --libs librsvg-2.0 cairo)"
                       [gdkpixbufdec_fuzz]="$(pkg-config --cflags --libs gdk-pixbuf-2.0)"
                       [mimdec_fuzz]="$(pkg-config --cflags --libs libavcodec libavutil libswscale)"
                       [xviddec_fuzz]="-lxvidcore"
                       [musepackdec_fuzz]="-lmpcdec"
                       [flacdec_fuzz]="-lpmftag-0.10 $(pkg-config --cflags --libs flac)"
                       [flacdec_pull_fuzz]="-lpmftag-0.10 $(pkg-config --cflags --libs flac)"
                       [sfsrc_fuzz]="$(pkg-config --cflags --libs sndfile)"
                       [bz2dec_fuzz]="-lbz2"
                       [gsmdec_fuzz]="-lgsm"
                       [flvtags_fuzz]="$(pkg-config --cflags --libs librtmp)"
                       [rtmpsrc_replies_fuzz]="$(pkg-config --cflags --libs librtmp)"
                       [udpuri_fuzz]="-lpmfnetbuffer-0.10"
                       [kateparse_fuzz]="-lpmftag-0.10 $(pkg-config --cflags --libs kate)"
                       [kdp_stream_fuzz]="-lpmfdataprotocol-0.10"
                       [oss4_driver_fuzz]="-lpmfinterfaces-0.10 -lgtest -ldl -rdynamic"
                       [coglogo_fuzz]="-I$core/plugins-teskor/ext/cog $(pkg-config --cflags orc-0.4)
                                       $build/obj/cogorc.o $(pkg-config --libs orc-0.4 libpng)")
# The FFmpeg wrapper's decoders, a target per codec family, over libavcodec.
for family in mpegvideo h26x dirac png mpegaudio ac3 dts aac lpcm; do
  module_of[ffdec_${family}_fuzz]=pmf-ffmpeg/ext/ffmpeg
  extra_libs[ffdec_${family}_fuzz]="$(pkg-config --cflags --libs libavcodec libavutil)"
done
# The RealVideo decoder's target decodes through the tests' stand-in codec library
# (tests/support/pmf_real_codec_fake.h), instrumented like the target.
if [[ " ${targets[*]} " == *" realvideodec_fuzz "* ]]; then
  mkdir -p "$build/real/rv40"
  clang++ -std=c++20 -g -O1 -shared -fPIC -fsanitize=fuzzer-no-link,address,undefined \
    -I"$root" "${glib_cflags[@]}" -DPMF_REAL_FAKE_RV=40 "$root/tests/support/pmf_real_codec_fake.cpp" \
    -o "$build/real/rv40/drv4.so.6.0"
fi
for target in "${targets[@]}"; do
  echo "fuzz: building $target"
  module_sources=()
  for dir in ${module_of[$target]:-}; do
    # An entry is a directory, or one source file of it.
    if [[ $dir == *.cpp ]]; then
      module_sources+=("$root/$dir")
      continue
    fi
    for source in "$root/$dir"/*.cpp; do
      case "$(basename "$source")" in plugin.cpp | *-plugin.cpp) ;; *) module_sources+=("$source") ;; esac
    done
  done
  clang++ "${cflags[@]}" "$root/tests/fuzz/$target.cpp" "${module_sources[@]}" "${objects[@]}" \
    -o "$build/$target" "${libs[@]}" ${extra_libs[$target]:-}
done

# Every allocation through malloc, so that AddressSanitizer sees GLib's slices too (buffers,
# events and the like) and LeakSanitizer does not take the slice caches for leaks.
export G_SLICE=always-malloc
# The address sanitizer keeps the memory it maps instead of handing it back every few seconds:
# a target that allocates per input would otherwise fault the same pages in again and again.
export ASAN_OPTIONS="allocator_release_to_os_interval_ms=-1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Leaks are looked for input by input (libFuzzer's -detect_leaks), not once more at exit:
# GLib drops the quark table each time it outgrows it, on purpose, and a long session over
# tables with many service and stream numbers makes enough quarks for that, which the check
# at exit, unable to see GLib's stack frames, would report as a leak of g_malloc.
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:leak_check_at_exit=0"
# Options of a target's session beyond the common ones. librtmp loses memory on hostile
# replies (see lsan.supp): LeakSanitizer's check after each such input makes the rtmpsrc
# target's process grow to the memory limit, so its sessions look for crashes only.
declare -A session_flags=([rtmpsrc_replies_fuzz]=-detect_leaks=0)
# A target that finds a fault does not keep the others from running; the script fails at the
# end, naming it.
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "fuzz: running $target for $seconds s"
  # shellcheck disable=SC2086 # the entries are lists of options
  "$build/$target" -max_total_time="$seconds" -print_final_stats=1 ${session_flags[$target]:-} \
    -artifact_prefix="$root/tests/fuzz/corpus/$target/" \
    "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults found by ${failed[*]}" >&2
  exit 1
fi
