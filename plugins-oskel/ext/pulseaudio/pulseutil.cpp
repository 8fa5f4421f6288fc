// The conversions between the framework's audio descriptions and libpulse's.
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

#include <pmf/audio/multichannel.h>
#include <unistd.h>

#include <array>
#include <iterator>

// Translates sample formats, channel layouts, volumes and property structures into libpulse's
// terms, and layouts back again. Constant tables hold the pairs and the functions keep no state
// between calls. A format or layout without a counterpart is refused, or marked as having no
// positions, rather than approximated. The default client name is chosen here too.
PMF_DEBUG_CATEGORY(pmf_pulse_debug);
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace {

struct SampleFormatRow {
  PmfBufferFormat format;
  gint width;
  pa_sample_format_t pa_format;
};

// Format and width must both match. The width counts the bits a sample occupies, not those it
// uses: packed 24-bit samples have 24, while 24-bit samples in four bytes have 32.
constexpr SampleFormatRow kSampleFormats[] = {
    {PMF_U8, 8, PA_SAMPLE_U8},
    {PMF_S16_LE, 16, PA_SAMPLE_S16LE},
    {PMF_S16_BE, 16, PA_SAMPLE_S16BE},
    {PMF_FLOAT32_LE, 32, PA_SAMPLE_FLOAT32LE},
    {PMF_FLOAT32_BE, 32, PA_SAMPLE_FLOAT32BE},
    {PMF_S32_LE, 32, PA_SAMPLE_S32LE},
    {PMF_S32_BE, 32, PA_SAMPLE_S32BE},
    {PMF_S24_3LE, 24, PA_SAMPLE_S24LE},
    {PMF_S24_3BE, 24, PA_SAMPLE_S24BE},
    {PMF_S24_LE, 32, PA_SAMPLE_S24_32LE},
    {PMF_S24_BE, 32, PA_SAMPLE_S24_32BE},
    {PMF_MU_LAW, 8, PA_SAMPLE_ULAW},
    {PMF_A_LAW, 8, PA_SAMPLE_ALAW},
};

// Framework position (index) to libpulse position.
constexpr pa_channel_position_t kPmfPosToPa[] = {
    PA_CHANNEL_POSITION_MONO,
    PA_CHANNEL_POSITION_FRONT_LEFT,
    PA_CHANNEL_POSITION_FRONT_RIGHT,
    PA_CHANNEL_POSITION_REAR_CENTER,
    PA_CHANNEL_POSITION_REAR_LEFT,
    PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_LFE,
    PA_CHANNEL_POSITION_FRONT_CENTER,
    PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PA_CHANNEL_POSITION_SIDE_LEFT,
    PA_CHANNEL_POSITION_SIDE_RIGHT,
    PA_CHANNEL_POSITION_INVALID,
};
// The framework's position is the index, so rows must follow the order of its enumeration. The
// check catches a changed count but not swapped rows.
static_assert(std::size(kPmfPosToPa) == PMF_AUDIO_CHANNEL_POSITION_NUM);

// libpulse position plus one (invalid is -1) to framework position.
constexpr PmfAudioChannelPosition kPaToPmfPos[] = {
    PMF_AUDIO_CHANNEL_POSITION_NONE,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    PMF_AUDIO_CHANNEL_POSITION_LFE,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
};
// The last index is the side-right position plus one, so the size is that position plus two. For
// example, front center is 3 in libpulse and finds its row at index 4.
static_assert(std::size(kPaToPmfPos) == PA_CHANNEL_POSITION_SIDE_RIGHT + 2);

// Returning TRUE keeps the iteration going, so one unusable field does not cost the others. A NULL
// string is skipped silently, any other type with a warning.
gboolean make_proplist_item(GQuark field_id, const GValue *value, gpointer user_data) noexcept {
  auto *proplist = static_cast<pa_proplist *>(user_data);
  if (G_VALUE_HOLDS_STRING(value)) {
    if (const gchar *text = g_value_get_string(value))
      pa_proplist_sets(proplist, g_quark_to_string(field_id), text);
  } else {
    PMF_WARNING("unmapped property type %s", G_VALUE_TYPE_NAME(value));
  }
  return TRUE;
}

}  // namespace

gboolean pmf_pulse_fill_sample_spec(PmfRingBufferSpec *spec, pa_sample_spec *ss) {
  const SampleFormatRow *row = nullptr;
  for (const SampleFormatRow &candidate : kSampleFormats) {
    if (candidate.format == spec->format && candidate.width == spec->width) {
      row = &candidate;
      break;
    }
  }
  if (!row)
    return FALSE;
  ss->format = row->pa_format;
  // 300 channels become 255 and -1 becomes 0; both then differ from the request and are refused
  // below. Exactly 0 passes that comparison and is left to libpulse's validity check, as is a
  // negative rate, which turns into 0.
  ss->channels = guint8(CLAMP(spec->channels, 0, G_MAXUINT8));
  ss->rate = guint32(MAX(spec->rate, 0));
  // A channel count beyond the byte would otherwise wrap into a valid-looking one.
  if (spec->channels != ss->channels)
    return FALSE;
  return pa_sample_spec_valid(ss) ? TRUE : FALSE;
}

// The application name comes first, then the program's binary name, then a name made from the
// process id, so there is a result in each case. The caller frees it.
gchar *pmf_pulse_client_name(void) {
  if (const gchar *application = g_get_application_name())
    return g_strdup(application);
  char binary[4096];
  if (pa_get_binary_name(binary, sizeof binary))
    return g_strdup(binary);
  return g_strdup_printf("Plumora-pid-%lu", static_cast<gulong>(getpid()));
}

pa_channel_map *pmf_pulse_pmf_to_channel_map(pa_channel_map *map, const PmfRingBufferSpec *spec) {
  pa_channel_map_init(map);
  // The upper bound protects the map, which has room for PA_CHANNELS_MAX entries.
  if (!spec->caps || pmf_caps_get_size(spec->caps) == 0 || spec->channels <= 0 ||
      spec->channels > gint(PA_CHANNELS_MAX))
    return nullptr;
  PmfAudioChannelPosition *pos =
      pmf_audio_get_channel_positions(pmf_caps_get_structure(spec->caps, 0));
  if (!pos)
    return nullptr;
  // The array is read for spec->channels entries, so the caps' first structure must describe that
  // same number of channels. A single channel without a position rejects the whole layout.
  for (gint i = 0; i < spec->channels; i++) {
    if (pos[i] == PMF_AUDIO_CHANNEL_POSITION_NONE) {
      g_free(pos);
      return nullptr;
    }
  }
  for (gint i = 0; i < spec->channels; i++) {
    // A position outside the table becomes invalid instead of reading past its end, and the final
    // validity check then turns the map down.
    const gint p = pos[i];
    map->map[i] =
        p >= 0 && p < gint(std::size(kPmfPosToPa)) ? kPmfPosToPa[p] : PA_CHANNEL_POSITION_INVALID;
  }
  g_free(pos);
  map->channels = guint8(spec->channels);
  return pa_channel_map_valid(map) ? map : nullptr;
}

PmfRingBufferSpec *pmf_pulse_channel_map_to_pmf(const pa_channel_map *map,
                                                PmfRingBufferSpec *spec) {
  g_return_val_if_fail(map->channels == spec->channels, NULL);
  const guint channels = map->channels;
  std::array<PmfAudioChannelPosition, PA_CHANNELS_MAX> pos{};
  bool usable = true;
  for (guint i = 0; i < channels; i++) {
    // libpulse's invalid position, -1, gives index 0 and is refused together with positions beyond
    // side right, such as the auxiliary ones.
    const gint index = gint(map->map[i]) + 1;
    if (index <= 0 || index >= gint(std::size(kPaToPmfPos))) {
      usable = false;
      break;
    }
    pos[i] = kPaToPmfPos[index];
  }
  // One unusable channel, or a combination the framework rejects, clears all positions. The caps
  // are still updated and the spec returned, so the caller sees no failure.
  if (!usable || !pmf_audio_check_channel_positions(pos.data(), channels))
    pos.fill(PMF_AUDIO_CHANNEL_POSITION_NONE);
  pmf_audio_set_channel_positions(pmf_caps_get_structure(spec->caps, 0), pos.data());
  return spec;
}

// All channels get the same level; a linear 1.0 becomes PA_VOLUME_NORM, which is 100 percent.
void pmf_pulse_cvolume_from_linear(pa_cvolume *v, unsigned channels, gdouble volume) {
  pa_cvolume_set(v, channels, pa_sw_volume_from_linear(volume));
}

// The caller owns the list. A structure without string fields gives an empty list, not NULL.
pa_proplist *pmf_pulse_make_proplist(const PmfStructure *properties) {
  pa_proplist *proplist = pa_proplist_new();
  pmf_structure_foreach(properties, make_proplist_item, proplist);
  return proplist;
}
