// FLAC streams: the STREAMINFO block, frame headers with their CRC-8, and the CRC-16 that
// closes each frame.
#pragma once

#include <glib.h>

namespace pmf::audioparsers {

inline constexpr guint kFlacMetadataHeaderSize = 4;
inline constexpr guint kFlacStreamInfoSize = 34;
// The longest frame header: sync and codes (4), a 7-byte number, 16-bit block size and
// rate, CRC-8.
inline constexpr guint kFlacMaxFrameHeaderSize = 16;

struct FlacStreamInfo {
  guint min_blocksize = 0;
  guint max_blocksize = 0;
  guint max_framesize = 0;  // 0: unknown
  gint rate = 0;
  gint channels = 0;
  gint bits_per_sample = 0;
  guint64 total_samples = 0;  // 0: unknown
};

// Reads the 34-byte STREAMINFO block body at |data|; false when its values are impossible.
bool flac_stream_info_parse(const guint8 *data, guint size, FlacStreamInfo *info);

struct FlacFrameHeader {
  guint header_size = 0;  // bytes, CRC-8 included
  bool variable = false;  // the number counts samples, not frames
  guint64 number = 0;     // frame or sample number
  guint blocksize = 0;
  gint rate = 0;  // 0: the STREAMINFO's
  gint channels = 0;
  gint bits_per_sample = 0;  // 0: the STREAMINFO's
};

enum class FlacHeaderResult { kValid, kInvalid, kNeedMore };

// Decodes the frame header at |data| and checks its CRC-8.
FlacHeaderResult flac_frame_header_parse(const guint8 *data, guint size, FlacFrameHeader *header);

// The FLAC CRC-16 (polynomial 0x8005) of |size| bytes at |data| continued from |crc|. Over a
// whole frame, footer included, it comes to 0.
guint16 flac_crc16(guint16 crc, const guint8 *data, guint size);

}  // namespace pmf::audioparsers
