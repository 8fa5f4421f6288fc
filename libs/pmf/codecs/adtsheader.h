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

// The sample rates in Hz by sampling frequency index.
inline constexpr gint kAacSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};

// The sample rate of |index| in Hz, 0 for a reserved index.
inline gint aac_sample_rate(guint index) {
  return index < G_N_ELEMENTS(kAacSampleRates) ? kAacSampleRates[index] : 0;
}
// The index of |rate|, -1 when it has none.
gint aac_sample_rate_index(gint rate);

// Decodes the header at |data| (|size| bytes, at least kAdtsHeaderSize): false when the bytes
// are no ADTS header (sync, layer, reserved frequency index, or a frame length shorter than
// the header).
inline bool adts_header_parse(const guint8 *data, std::size_t size, AdtsHeader *header) {
  if (size < kAdtsHeaderSize)
    return false;
  // Every frame's header is read, twice: plain shifts over the fixed layout, inline in the
  // parsers that read it.
  const guint32 sync = (guint32(data[0]) << 4) | (data[1] >> 4);
  const guint32 id = (data[1] >> 3) & 1, layer = (data[1] >> 1) & 3,
                protection_absent = data[1] & 1;
  const guint32 profile = data[2] >> 6, rate_index = (data[2] >> 2) & 0xF;
  const guint32 channels = ((data[2] & 1) << 2) | (data[3] >> 6);
  const guint32 length =
      (guint32(data[3] & 3) << 11) | (guint32(data[4]) << 3) | (guint32(data[5]) >> 5);
  const guint32 blocks = data[6] & 3;
  const guint header_length = protection_absent ? 7 : 9;
  if (sync != 0xFFF || layer != 0 || aac_sample_rate(rate_index) == 0 || length < header_length)
    return false;
  header->mpeg_version = id ? 2 : 4;
  header->object_type = gint(profile) + 1;
  header->rate_index = gint(rate_index);
  header->rate = aac_sample_rate(rate_index);
  header->channel_config = gint(channels);
  header->channels = channels == 7 ? 8 : gint(channels);
  header->frame_length = length;
  header->header_length = header_length;
  header->raw_blocks = blocks + 1;
  return true;
}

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
