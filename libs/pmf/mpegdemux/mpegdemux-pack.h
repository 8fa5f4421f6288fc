/* Program-stream layout: the pack header (system clock reference and mux rate, MPEG-1 and
 * MPEG-2 forms) and the system header's stream list, read from memory. The program-stream
 * demuxers of the plug-in sets share these readers. */
#pragma once

#include <glib.h>

namespace pmf::mpegdemux {

/* The system clock reference counter wraps at 2^33 ticks of 90 kHz. */
inline constexpr guint64 kScrWrap = G_GUINT64_CONSTANT(1) << 33;
/* "No SCR seen yet" in unwrapped SCR fields. */
inline constexpr guint64 kNoScr = G_MAXUINT64;

struct PackHeader {
  /* System clock reference, 90 kHz ticks (33 bits; the MPEG-2 extension is left out). */
  guint64 scr = 0;
  /* Mux rate, bytes per second. */
  guint64 mux_rate = 0;
  /* The whole pack header's length from its start code, MPEG-2 stuffing included. */
  guint length = 0;
  bool mpeg2 = false;
};

/* Reads the pack header whose start code (00 00 01 BA) begins |data|. FALSE when |size| bytes
 * do not hold the fixed part (12 bytes for MPEG-1, 14 for MPEG-2); |length| may then still
 * exceed |size| by the MPEG-2 stuffing. */
bool read_pack_header(const guint8 *data, gsize size, PackHeader *out);

/* |scr| (33 bits) continued from |last| (kNoScr: none), so that time keeps rising over the
 * counter's wrap. */
guint64 unwrap_scr(guint64 scr, guint64 last);

struct SystemHeaderStream {
  guint8 stream_id = 0;
  /* P-STD buffer size bound in bytes. */
  gint size_bound = 0;
};

/* Calls |fn|(const SystemHeaderStream &) for every stream of the system header whose start
 * code (00 00 01 BB) begins |data| (|size| bytes, the whole header); FALSE when the header
 * is short or its stream loop is malformed (the streams before the fault were reported); a
 * trailing piece shorter than one entry is ignored. */
template <typename Fn>
bool for_each_system_header_stream(const guint8 *data, gsize size, Fn &&fn);

/* The byte length of the system header at |data| including its 6-byte prefix. */
inline guint system_header_length(const guint8 *data) {
  return 6u + ((guint(data[4]) << 8) | data[5]);
}

template <typename Fn>
bool for_each_system_header_stream(const guint8 *data, gsize size, Fn &&fn) {
  if (size < 12 || size < system_header_length(data))
    return false;
  const guint end = system_header_length(data);
  for (guint pos = 12; pos + 3 <= end; pos += 3) {
    if (!(data[pos] & 0x80) || (data[pos + 1] & 0xC0) != 0xC0)
      return false;
    SystemHeaderStream s;
    s.stream_id = data[pos];
    const gint scale = (data[pos + 1] >> 5) & 1;
    s.size_bound = (((data[pos + 1] & 0x1F) << 8) | data[pos + 2]) * (scale ? 1024 : 128);
    fn(s);
  }
  return true;
}

}  // namespace pmf::mpegdemux
