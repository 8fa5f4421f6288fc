// AAC preparation: a 7-byte ADTS header (MPEG-4, no CRC) before each raw frame, written by
// the shared ADTS header writer.
#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_aac.h"

#include <pmf/base/pmfbitreader.h>
#include "libs/pmf/codecs/adtsheader.h"

#include <cstring>

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_h264.h"

#define PMF_CAT_DEFAULT pmf_mpegtsmux_debug

namespace {

constexpr guint kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

struct AdtsFields {
  guint object_type = 2;  // AAC LC
  guint rate_index = 4;   // 44.1 kHz
  guint channels = 2;
};

guint read_object_type(PmfBitReader *br) {
  guint8 aot = 0;
  pmf_bit_reader_get_bits_uint8(br, &aot, 5);
  if (aot == 31) {
    guint8 ext = 0;
    pmf_bit_reader_get_bits_uint8(br, &ext, 6);
    return 32u + ext;
  }
  return aot;
}

guint read_rate_index(PmfBitReader *br) {
  guint8 index = 0;
  pmf_bit_reader_get_bits_uint8(br, &index, 4);
  if (index != 15)
    return index;
  guint32 rate = 0;
  pmf_bit_reader_get_bits_uint32(br, &rate, 24);
  for (guint i = 0; i < G_N_ELEMENTS(kSampleRates); i++)
    if (kSampleRates[i] == rate)
      return i;
  return 15;
}

// The ADTS fields of an AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1): object type, sampling
// frequency index (an explicit frequency mapped to its index) and channel configuration; for
// explicitly signalled SBR or PS the core coder's object type and rate.
AdtsFields read_config(PmfBuffer *codec_data) {
  AdtsFields f;
  if (codec_data == nullptr || PMF_BUFFER_SIZE(codec_data) < 2)
    return f;
  PmfBitReader br = PMF_BIT_READER_INIT_FROM_BUFFER(codec_data);
  f.object_type = read_object_type(&br);
  f.rate_index = read_rate_index(&br);
  guint8 channels = 0;
  pmf_bit_reader_get_bits_uint8(&br, &channels, 4);
  f.channels = channels;
  if (f.object_type == 5 || f.object_type == 29) {
    read_rate_index(&br);  // the extension's rate
    f.object_type = read_object_type(&br);
  }
  return f;
}

}  // namespace

PmfBuffer *mpegtsmux_prepare_aac(PmfBuffer *buf, MpegTsPadData *data, MpegTsMux *) {
  g_return_val_if_fail(buf != NULL && data != NULL, nullptr);
  PMF_DEBUG("Preparing AAC buffer for output");
  const guint size = PMF_BUFFER_SIZE(buf);
  const AdtsFields f = read_config(data->codec_data);
  PMF_DEBUG("Rate index %u, channels %u, object type %u", f.rate_index, f.channels, f.object_type);
  // ADTS carries profiles 0 to 3: object types 1 to 4 (Main, LC, SSR, LTP); others as LC.
  const guint object_type = f.object_type >= 1 && f.object_type <= 4 ? f.object_type : 2;
  guint8 header[pmf::codecs::kAdtsHeaderSize];
  if (!pmf::codecs::adts_header_write(gint(object_type), gint(f.rate_index), gint(f.channels), size,
                                      header)) {
    PMF_WARNING("AAC frame of %u bytes (rate index %u, %u channels) has no ADTS header", size,
                f.rate_index, f.channels);
    return nullptr;
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(size + pmf::codecs::kAdtsHeaderSize);
  pmf_buffer_copy_metadata(out, buf, PMF_BUFFER_COPY_ALL);
  memcpy(PMF_BUFFER_DATA(out), header, sizeof header);
  if (size > 0)
    memcpy(PMF_BUFFER_DATA(out) + sizeof header, PMF_BUFFER_DATA(buf), size);
  return out;
}
