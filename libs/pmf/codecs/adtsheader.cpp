// The ADTS header: decoding and writing by plain shifts over its fixed layout.
#include "libs/pmf/codecs/adtsheader.h"

namespace pmf::codecs {

namespace {

// The largest value of the 13-bit length field, 8191, which counts the header too, so a payload
// can have at most 8184 bytes.
constexpr guint kMaxFrameLength = (1u << 13) - 1;

}  // namespace

gint aac_sample_rate_index(gint rate) {
  for (guint i = 0; i < G_N_ELEMENTS(kAacSampleRates); ++i)
    if (kAacSampleRates[i] == rate)
      return gint(i);
  return -1;
}

// Packs object type (5 bits), rate index (4) and channel configuration (4), then three zero bits;
// the rate index straddles the two bytes. Type 2, index 4 and 2 channels give 0x12 0x10.
void adts_header_audio_specific_config(const AdtsHeader &header, guint8 config[2]) {
  config[0] = guint8((header.object_type << 3) | (header.rate_index >> 1));
  config[1] = guint8(((header.rate_index & 1) << 7) | (header.channel_config << 3));
}

bool adts_header_write(gint object_type, gint rate_index, gint channel_config,
                       std::size_t payload_size, guint8 out[kAdtsHeaderSize]) {
  const std::size_t length = payload_size + kAdtsHeaderSize;
  // The cast turns a negative index into a huge one, which aac_sample_rate answers with 0.
  if (object_type < 1 || object_type > 4 || aac_sample_rate(guint(rate_index)) == 0 ||
      channel_config < 0 || channel_config > 7 || length > kMaxFrameLength)
    return false;
  const guint fullness = 0x7FF;  // variable bitrate
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = guint8(((object_type - 1) << 6) | (rate_index << 2) | (channel_config >> 2));
  // The length is split 2, 8 and 3 bits over three bytes: 207 gives 0, 25 and 7.
  out[3] = guint8(((channel_config & 3) << 6) | (length >> 11));
  out[4] = guint8((length >> 3) & 0xFF);
  out[5] = guint8(((length & 7) << 5) | (fullness >> 6));
  out[6] = guint8((fullness & 0x3F) << 2);  // one raw data block
  return true;
}

std::size_t adts_frames_walk(const guint8 *data, std::size_t size, guint64 *samples) {
  constexpr guint64 kSamplesPerBlock = 1024;
  std::size_t walked = 0;
  gint rate = 0;
  AdtsHeader header;
  // A parsed frame_length is at least the header's length, so each round advances, and walked
  // never passes size, so the subtraction cannot wrap.
  while (size - walked >= kAdtsHeaderSize &&
         adts_header_parse(data + walked, size - walked, &header) &&
         (rate == 0 || header.rate == rate) && header.frame_length <= size - walked) {
    rate = header.rate;
    *samples += header.raw_blocks * kSamplesPerBlock;
    walked += header.frame_length;
  }
  return walked;
}

}  // namespace pmf::codecs
