/* The program stream map (start code 00 00 01 BC): the stream type of each elementary stream
 * id, read from memory. The program-stream demuxers of the plug-in sets share this reader. */
#pragma once

#include <glib.h>

#include <span>

namespace pmf::mpegdemux {

enum class HeaderResult {
  kOk,        // parsed; the header's length is known
  kNeedMore,  // not all of it is in hand yet
  kLostSync,  // a marker or a length is wrong
};

/* The longest program stream map accepted (its length field). */
inline constexpr guint kMaxPsmLength = 1018;

/* Receives each elementary stream entry of a program stream map. */
struct PsmSink {
  virtual void entry(guint8 stream_type, guint8 stream_id, guint info_length) = 0;

 protected:
  ~PsmSink() = default;
};

/* Reads the program stream map whose start code begins |data| and hands its entries to |sink|;
 * |length| receives the bytes of the whole map. */
HeaderResult parse_psm(std::span<const guint8> data, PsmSink &sink, guint *length);

}  // namespace pmf::mpegdemux
