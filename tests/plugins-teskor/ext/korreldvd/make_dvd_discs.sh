#!/bin/sh
# DVD-Video directories authored with dvdauthor from ffmpeg's DVD streams (and spumux's
# sub-picture track), each with a first-play "jump title 1;", and a UDF image of one (what
# libdvdread reads; xorriso writes no UDF, genisoimage does).
# $1: the output directory; $2: the directory of make_dvd_fixtures.sh's streams.
set -e
out=$1
streams=$2
mkdir -p "$out"
cd "$out"
q="-hide_banner -loglevel error -y"
# NTSC 4:3 with LPCM and no sub-pictures; PAL without audio.
ffmpeg $q -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 \
  -f lavfi -i sine=duration=3:sample_rate=48000 -target ntsc-dvd -b:v 1M -aspect 4:3 \
  -c:a pcm_dvd ntsc.mpg
ffmpeg $q -f lavfi -i testsrc=size=720x576:rate=25:duration=3 -target pal-dvd -b:v 1M \
  -aspect 16:9 -an video-only.mpg
# spumux finds the picture beside its description.
(cd "$streams" && spumux -m dvd -s 0 spu.xml) < video-only.mpg > noaudio.mpg 2>/dev/null
# What nearly every disc is: MPEG-2 video and one AC-3 track, as ffmpeg's DVD target has them.
ffmpeg $q -f lavfi -i testsrc=size=720x576:rate=25:duration=3 \
  -f lavfi -i sine=duration=3:sample_rate=48000 -target pal-dvd -aspect 16:9 pal-dvd.mpg
# Two AC-3 tracks (physical streams 0 and 1: ffmpeg numbers an MP2 track 0 as well, which
# leaves the navigation no way to tell it from the AC-3 one).
ffmpeg $q -f lavfi -i testsrc=size=720x576:rate=25:duration=3 \
  -f lavfi -i sine=duration=3:sample_rate=48000 -map 0 -map 1 -map 1 -target pal-dvd -b:v 1M \
  -aspect 16:9 -c:a ac3 two-ac3.mpg
# disc NAME FORMAT ASPECT STREAM SUBPICTURE PRE
disc() {
  spu=""
  [ "$5" = yes ] && spu='<subpicture lang="en"/>'
  cat > "$1.xml" <<XML
<dvdauthor>
  <vmgm><fpc>jump title 1;</fpc></vmgm>
  <titleset><titles>
    <video format="$2" aspect="$3"/>
    $spu
    <pgc>$6<vob file="$4" chapters="0,0:01.500"/></pgc>
  </titles></titleset>
</dvdauthor>
XML
  rm -rf "$1"
  VIDEO_FORMAT=$(echo "$2" | tr a-z A-Z) dvdauthor -o "$1" -x "$1.xml" > /dev/null 2>&1
}
disc pal pal 16:9 "$streams/pal-spu.mpg" yes ""
disc two-ac3 pal 16:9 two-ac3.mpg no ""
disc pal-dvd pal 16:9 pal-dvd.mpg no ""
disc two-ac3-audio1 pal 16:9 two-ac3.mpg no "<pre>audio=1;</pre>"
disc ntsc ntsc 4:3 ntsc.mpg no ""
disc noaudio pal 16:9 noaudio.mpg yes ""
disc nospu pal 16:9 "$streams/pal.mpg" no ""
rm -f pal.iso
genisoimage -quiet -dvd-video -udf -V PMFTEST -o pal.iso pal
# A title set whose information file is cut short.
rm -rf truncated
cp -r pal truncated
head -c 700 pal/VIDEO_TS/VTS_01_0.IFO > truncated/VIDEO_TS/VTS_01_0.IFO
rm -f truncated/VIDEO_TS/VTS_01_0.BUP
head -c 700 pal/VIDEO_TS/VTS_01_0.IFO > truncated/VIDEO_TS/VTS_01_0.BUP
touch stamp
