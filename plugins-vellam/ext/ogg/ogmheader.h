// The OGM stream format (video, audio and text in Ogg as ogmtools write them): the stream
// header packet (type 0x01), the comment packet (0x03) and data packets, whose first byte holds
// the packet type, the key-frame flag and the size of an optional length field counting the
// packet's units (frames, samples or milliseconds).
#pragma once

#include <glib.h>

namespace pmf::ogg {

enum class OgmKind { kVideo, kAudio, kText };

struct OgmHeader {
  OgmKind kind = OgmKind::kVideo;
  char subtype[5] = {};         // video: the FourCC; audio: the WAVE format tag in hex
  gint64 time_unit = 0;         // 100 ns units per unit
  gint64 samples_per_unit = 0;  // audio: the sample rate
  guint32 default_len = 0;      // units of a packet without a length field
  guint32 buffer_size = 0;
  guint16 bits_per_sample = 0;
  gint32 width = 0;  // video
  gint32 height = 0;
  guint16 channels = 0;  // audio
  guint16 block_align = 0;
  guint32 bytes_per_second = 0;
};

inline constexpr guint kOgmHeaderSize = 53;

// Reads a stream header packet; FALSE for one that is short, of an unknown stream type or
// gives no usable time base.
bool parse_ogm_header(const guint8 *data, gsize size, OgmHeader *header);

// Whether a packet of an OGM stream is a header (stream header, comment or setup).
inline bool is_ogm_header_packet(const guint8 *data, gsize size) {
  return size > 0 && (data[0] & 0x01) != 0;
}

// A data packet: where its payload starts, the units of its length field (-1 without one) and
// whether it is a key frame; FALSE when the packet is shorter than its length field.
struct OgmPacket {
  gsize payload = 1;
  gint64 units = -1;
  bool key = false;
};
bool parse_ogm_packet(const guint8 *data, gsize size, OgmPacket *packet);

// The time of |units| of the stream in nanoseconds, as the OGM readers count it (audio: one
// sample per unit; video and text: the time unit over the units per time unit); -1 when the
// header gives no time base.
gint64 ogm_units_to_time(const OgmHeader &header, gint64 units);

// The frame rate of video as a fraction (ten million over the time unit, times the units per
// time unit), reduced to fit integers.
void ogm_frame_rate(const OgmHeader &header, gint *num, gint *den);

}  // namespace pmf::ogg
