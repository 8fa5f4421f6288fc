// Profile and level of AAC audio-specific configurations.
#include "codec-utils.h"

#include <pmf/base/pmfbitreader.h>

#include <cstring>

namespace {

constexpr guint kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                            22050, 16000, 12000, 11025, 8000,  7350};

// What the level depends on.
struct AacConfig {
  guint object_type, rate, channels;
};

// Reads object type, sampling rate and channel configuration; false when cut short or
// reserved values stand there.
bool parse(const guint8 *data, guint len, AacConfig *out) {
  if (!data || len < 2)
    return false;
  PmfBitReader reader = PMF_BIT_READER_INIT(data, len);
  guint8 type = 0, index = 0, channels = 0;
  if (!pmf_bit_reader_get_bits_uint8(&reader, &type, 5))
    return false;
  if (type == 31) {
    guint8 extended = 0;
    if (!pmf_bit_reader_get_bits_uint8(&reader, &extended, 6))
      return false;
    type = guint8(32 + extended);
  }
  if (!pmf_bit_reader_get_bits_uint8(&reader, &index, 4))
    return false;
  guint rate;
  if (index == 0xf) {
    guint32 explicit_rate = 0;
    if (!pmf_bit_reader_get_bits_uint32(&reader, &explicit_rate, 24))
      return false;
    rate = explicit_rate;
  } else if (index < G_N_ELEMENTS(kRates)) {
    rate = kRates[index];
  } else {
    return false;
  }
  if (!pmf_bit_reader_get_bits_uint8(&reader, &channels, 4))
    return false;
  // Configuration 7 is eight channels; 0 (given in a program element) and the reserved
  // values say nothing this reads.
  static constexpr guint kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
  if (channels == 0 || channels >= G_N_ELEMENTS(kChannels))
    return false;
  *out = {type, rate, kChannels[channels]};
  return true;
}

// The AAC profile's levels: the most channels and the highest rate of each.
struct Level {
  const gchar *name;
  guint channels, rate;
};
constexpr Level kLevels[] = {{"1", 2, 24000}, {"2", 2, 48000}, {"4", 5, 48000}, {"5", 5, 96000}};

}  // namespace

const gchar *pmf_codec_utils_aac_get_profile(const guint8 *audio_config, guint len) {
  AacConfig config;
  if (!parse(audio_config, len, &config))
    return nullptr;
  switch (config.object_type) {
    case 1:
      return "main";
    case 2:
      return "lc";
    case 3:
      return "ssr";
    case 4:
      return "ltp";
    default:
      return nullptr;
  }
}

const gchar *pmf_codec_utils_aac_get_level(const guint8 *audio_config, guint len) {
  AacConfig config;
  if (!parse(audio_config, len, &config))
    return nullptr;
  // Five channels and an LFE count as five.
  const guint channels = config.channels == 6 ? 5 : config.channels;
  for (const Level &level : kLevels)
    if (channels <= level.channels && config.rate <= level.rate)
      return level.name;
  return nullptr;
}

gboolean pmf_codec_utils_aac_caps_set_level_and_profile(PmfCaps *caps, const guint8 *audio_config,
                                                        guint len) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), FALSE);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  g_return_val_if_fail(s && pmf_structure_has_name(s, "audio/mpeg"), FALSE);
  const gchar *profile = pmf_codec_utils_aac_get_profile(audio_config, len);
  const gchar *level = pmf_codec_utils_aac_get_level(audio_config, len);
  if (!profile || !level)
    return FALSE;
  pmf_structure_set(s, "level", G_TYPE_STRING, level, "profile", G_TYPE_STRING, profile, NULL);
  return TRUE;
}
