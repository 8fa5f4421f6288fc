// The ADTS header of AAC frames: its decoding, the AudioSpecificConfig it stands for, and
// the writing of one in front of a raw frame. C++ only.
//
// The header is 7 bytes, 9 with a CRC: sync (12 bits, all set), ID (MPEG-2 when set), layer
// (2, zero), protection absent (1), profile (2, object type - 1), sampling frequency index
// (4), private (1), channel configuration (3), original, home, two copyright bits, frame
// length (13, header included), buffer fullness (11) and raw data blocks - 1 (2).
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::codecs {

inline constexpr guint kAdtsHeaderSize = 7;

struct AdtsHeader {
  gint mpeg_version = 4;    // 2 (ID set) or 4
  gint object_type = 0;     // AudioSpecificConfig object type: 1 main, 2 LC, 3 SSR, 4 LTP
  gint rate_index = 0;      // sampling frequency index
  gint rate = 0;            // Hz
  gint channel_config = 0;  // 0: given in the raw data
  gint channels = 0;        // from the configuration; 0 when configuration 0
  guint frame_length = 0;   // bytes, header included
  guint header_length = 0;  // 7, or 9 with a CRC
  guint raw_blocks = 1;     // raw data blocks in the frame
};

// The sample rate of |index| in Hz, 0 for a reserved index.
gint aac_sample_rate(guint index);
// The index of |rate|, -1 when it has none.
gint aac_sample_rate_index(gint rate);

// Decodes the header at |data| (|size| bytes, at least kAdtsHeaderSize): false when the bytes
// are no ADTS header (sync, layer, reserved frequency index, or a frame length shorter than
// the header).
bool adts_header_parse(const guint8 *data, std::size_t size, AdtsHeader *header);

// Walks the ADTS frames that follow each other from the start of |data| (|size| bytes): adds
// the samples per channel they hold to |samples| and returns the bytes of the whole frames
// walked, stopping before the first bytes that are no header of the same sample rate or a
// frame cut short.
std::size_t adts_frames_walk(const guint8 *data, std::size_t size, guint64 *samples);

// The two-byte AudioSpecificConfig of |header| into |config|.
void adts_header_audio_specific_config(const AdtsHeader &header, guint8 config[2]);

// Writes the 7-byte header (no CRC) of a frame of |payload_size| raw bytes for the stream of
// |object_type|, |rate_index| and |channel_config| into |out|; false when the frame is too
// long for the header's 13-bit length or a value does not fit its field.
bool adts_header_write(gint object_type, gint rate_index, gint channel_config,
                       std::size_t payload_size, guint8 out[kAdtsHeaderSize]);

}  // namespace pmf::codecs
