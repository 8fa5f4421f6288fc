/* The program-stream headers the DVD demuxer reads from its byte stream: the pack header, the
 * system header and the program stream map, checked and decoded over memory without GObject
 * so that unit tests and the fuzz target reach them. */
#pragma once

#include <glib.h>

#include <cstddef>
#include <span>

namespace pmf::korreldvd {

enum class HeaderResult {
  kOk,        // parsed; |length| bytes make the header
  kNeedMore,  // not all of it is in hand yet
  kLostSync,  // a marker or a length is wrong
};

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

// The longest program stream map the demuxer accepts (its length field).
constexpr guint kMaxPsmLength = 1018;

// Receives each elementary stream entry of a program stream map.
struct PsmSink {
  virtual void entry(guint8 stream_type, guint8 stream_id, guint info_length) = 0;

 protected:
  ~PsmSink() = default;
};

// |data| starts with the program stream map start code 0x000001BC; |length| receives the bytes
// of the whole map.
HeaderResult parse_psm(std::span<const guint8> data, PsmSink &sink, guint *length);

}  // namespace pmf::korreldvd
