// The ADTS header: decoding and writing through the bit reader and plain shifts.
#include "libs/pmf/codecs/adtsheader.h"

#include <pmf/base/pmfbitreader.h>

namespace pmf::codecs {

namespace {

constexpr gint kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
constexpr guint kMaxFrameLength = (1u << 13) - 1;

}  // namespace

gint aac_sample_rate(guint index) {
  return index < G_N_ELEMENTS(kSampleRates) ? kSampleRates[index] : 0;
}

gint aac_sample_rate_index(gint rate) {
  for (guint i = 0; i < G_N_ELEMENTS(kSampleRates); ++i)
    if (kSampleRates[i] == rate)
      return gint(i);
  return -1;
}

bool adts_header_parse(const guint8 *data, std::size_t size, AdtsHeader *header) {
  if (size < kAdtsHeaderSize)
    return false;
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data, kAdtsHeaderSize);
  guint32 sync = 0, id = 0, layer = 0, protection_absent = 0, profile = 0, rate_index = 0,
          channels = 0, length = 0, blocks = 0;
  // Seven bytes are there: every read below succeeds.
  pmf_bit_reader_get_bits_uint32(&reader, &sync, 12);
  pmf_bit_reader_get_bits_uint32(&reader, &id, 1);
  pmf_bit_reader_get_bits_uint32(&reader, &layer, 2);
  pmf_bit_reader_get_bits_uint32(&reader, &protection_absent, 1);
  pmf_bit_reader_get_bits_uint32(&reader, &profile, 2);
  pmf_bit_reader_get_bits_uint32(&reader, &rate_index, 4);
  pmf_bit_reader_skip(&reader, 1);  // private
  pmf_bit_reader_get_bits_uint32(&reader, &channels, 3);
  pmf_bit_reader_skip(&reader, 4);  // original, home, copyright bits
  pmf_bit_reader_get_bits_uint32(&reader, &length, 13);
  pmf_bit_reader_skip(&reader, 11);  // buffer fullness
  pmf_bit_reader_get_bits_uint32(&reader, &blocks, 2);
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

void adts_header_audio_specific_config(const AdtsHeader &header, guint8 config[2]) {
  config[0] = guint8((header.object_type << 3) | (header.rate_index >> 1));
  config[1] = guint8(((header.rate_index & 1) << 7) | (header.channel_config << 3));
}

bool adts_header_write(gint object_type, gint rate_index, gint channel_config,
                       std::size_t payload_size, guint8 out[kAdtsHeaderSize]) {
  const std::size_t length = payload_size + kAdtsHeaderSize;
  if (object_type < 1 || object_type > 4 || aac_sample_rate(guint(rate_index)) == 0 ||
      channel_config < 0 || channel_config > 7 || length > kMaxFrameLength)
    return false;
  const guint fullness = 0x7FF;  // variable bitrate
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = guint8(((object_type - 1) << 6) | (rate_index << 2) | (channel_config >> 2));
  out[3] = guint8(((channel_config & 3) << 6) | (length >> 11));
  out[4] = guint8((length >> 3) & 0xFF);
  out[5] = guint8(((length & 7) << 5) | (fullness >> 6));
  out[6] = guint8((fullness & 0x3F) << 2);  // one raw data block
  return true;
}

}  // namespace pmf::codecs
