/* The program-stream headers the DVD demuxer reads from its byte stream: the pack header, the
 * system header and the program stream map, checked and decoded over memory without GObject
 * so that unit tests and the fuzz target reach them. */
#pragma once

#include <glib.h>
#include <pmf/mpegdemux/mpegdemux-psm.h>

#include <cstddef>
#include <span>

namespace pmf::korreldvd {

// The program stream map is read by the MPEG demuxer library's reader.
using pmf::mpegdemux::HeaderResult;
using pmf::mpegdemux::kMaxPsmLength;
using pmf::mpegdemux::parse_psm;
using pmf::mpegdemux::PsmSink;

struct PackHeader {
  bool mpeg2 = false;
  guint64 scr = 0;       // 90 kHz
  guint32 mux_rate = 0;  // units of 50 bytes per second
  guint length = 0;      // bytes of the header (stuffing not included)
  guint scr_offset = 0;  // where the SCR field ends, from the start code
  guint stuffing = 0;    // stuffing bytes after an MPEG-2 pack header
};

// |data| starts with the pack start code 0x000001BA.
HeaderResult parse_pack_header(std::span<const guint8> data, PackHeader *out);

struct SystemHeader {
  guint length = 0;  // whole header, start code included
  guint32 rate_bound = 0;
  guint audio_bound = 0;
  guint video_bound = 0;
  guint entries = 0;
};

// |data| starts with the system header start code 0x000001BB.
HeaderResult parse_system_header(std::span<const guint8> data, SystemHeader *out);

}  // namespace pmf::korreldvd
