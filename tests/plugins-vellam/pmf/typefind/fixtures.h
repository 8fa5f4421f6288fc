// Small streams of each format, built byte by byte: headers as the formats define them,
// payloads of zeros.
#pragma once

#include <iosfwd>
#include <string_view>
#include <vector>

#include "tests/plugins-vellam/pmf/typefind/memory_probe.h"

namespace pmf::typefind::test {

// Bytes of a string literal, embedded zeros included.
Bytes bytes(std::string_view text);
// |a| followed by |b|.
Bytes operator+(Bytes a, const Bytes &b);
// |data| repeated |count| times.
Bytes repeat(const Bytes &data, guint count);
// |count| bytes of value |fill|.
Bytes filler(guint count, guint8 fill = 0);

// One MPEG-1 layer III frame at 128 kbit/s and 44.1 kHz (417 bytes), or layer II, or layer I.
Bytes mp3_frame(guint layer = 3);
// An ID3v2.4 tag holding |size| bytes of frames.
Bytes id3v2_tag(guint size);
// A 188-byte transport-stream packet, or |size| bytes for 192 (time code first), 204 and 208.
Bytes ts_packet(guint size = 188);
// An MPEG-2 (or MPEG-1) pack header followed by one 2 KiB video packet.
Bytes ps_pack(guint mpegversion = 2);
// An ADTS frame of AAC-LC at 44.1 kHz, stereo, 256 bytes; MPEG-2 or MPEG-4.
Bytes adts_frame(guint mpegversion = 4);
// An AC-3 frame at 48 kHz and 64 kbit/s (256 bytes).
Bytes ac3_frame();
// A 1024-byte DTS core frame at 48 kHz, big- or little-endian words.
Bytes dts_frame(bool little_endian = false);
// An MPEG-1 video sequence header (320x240, 25 frames/s), group and one picture with slices.
Bytes mpeg1_video_start();
Bytes mpeg_video_picture();
// An MPEG-4 visual sequence up to its video object layer, and one object plane.
Bytes mpeg4_video_start();
Bytes mpeg4_video_plane();
// H.264 sequence and picture parameter sets, an IDR slice, and one further slice.
Bytes h264_start();
Bytes h264_slice();
// The first DIF sequence blocks of a DV frame, PAL or NTSC.
Bytes dv_frame(bool pal = true);

// A stream of one format, the caps it must get and how sure the finders must at least be.
struct Case {
  const char *name;
  Bytes data;
  const gchar *caps;
  guint min_probability;
};
std::ostream &operator<<(std::ostream &out, const Case &c);

// One or more hand-built streams of every format.
const std::vector<Case> &hand_built_cases();

}  // namespace pmf::typefind::test
