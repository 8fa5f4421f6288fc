// PmfPlaySinkAudioConvert: the audio converter bin's chain and its two properties.

#include "plugins-vellam/pmf/playback/pmfplaysinkaudioconvert.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include "plugins-vellam/pmf/playback/playsinkconvert_private.h"

#include <utility>

// Keeps an audio conversion chain in step with two boolean properties, on top of a base bin that
// owns the ghost pads and switches them between the chain and an identity. A property change
// stores the flag, empties the chain, builds it anew and lets the base move its pads at the next
// data. The base's `switch_lock` is held through all of that, while its `lock` covers just the
// flags. The volume element is made once and reused by each chain that wants it.
PMF_DEBUG_CATEGORY(pmf_play_sink_audio_convert_debug);
#define PMF_CAT_DEFAULT pmf_play_sink_audio_convert_debug

namespace {

enum { PROP_0, PROP_USE_CONVERTERS, PROP_USE_VOLUME };

// Used for the property specs and for the instance fields, which have to agree: GObject does not
// apply the default of a property that is not a construct property.
constexpr gboolean kDefaultUseConverters = FALSE;
constexpr gboolean kDefaultUseVolume = FALSE;

}  // namespace

G_DEFINE_TYPE(PmfPlaySinkAudioConvert, pmf_play_sink_audio_convert, PMF_TYPE_PLAY_SINK_CONVERT_BIN)

namespace {

using pmf::playback::link_template_caps;

// Builds the chain the properties ask for; the chain is empty on entry. With the base's
// `switch_lock` held once the bin is in use.
void add_conversion_elements(PmfPlaySinkAudioConvert *self) {
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(self);
  // Appending to an old chain would mix its elements with the new ones, so rebuild() empties it
  // first.
  g_return_if_fail(cbin->conversion_elements == nullptr);
  PmfElement *tail = nullptr;
  if (self->use_converters) {
    PmfElement *conv =
        pmf_play_sink_convert_bin_add_conversion_element_factory(cbin, "audioconvert", "conv");
    PmfElement *resample =
        pmf_play_sink_convert_bin_add_conversion_element_factory(cbin, "audioresample", "resample");
    if (conv && resample && !link_template_caps(conv, resample)) {
      PMF_ERROR_OBJECT(self, "could not link conv to resample");
      return;
    }
    // Either element may be missing. Without audioresample the tail is audioconvert and volume is
    // linked to that; without both it stays NULL and volume alone forms the chain.
    tail = resample ? resample : conv;
  }
  if (self->use_volume && self->volume) {
    // The base takes a reference of its own for the chain, so removing the chain later leaves
    // `volume` alive for the next one.
    pmf_play_sink_convert_bin_add_conversion_element(cbin, self->volume);
    if (tail && !link_template_caps(tail, self->volume)) {
      PMF_ERROR_OBJECT(self, "could not link the chain to volume");
      return;
    }
  }
}

// Application thread, with the base's `switch_lock` held. Rebuilds the chain; when the ghost pads
// pointed at the old chain they move to the new one at the next data.
void rebuild(PmfPlaySinkAudioConvert *self) {
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(self);
  PMF_DEBUG_OBJECT(self, "Rebuilding converter bin");
  // The order matters: removal empties the list and the cached caps, the caps are then read from
  // the new chain's first element, and only a finished chain is handed over for retargeting. The
  // identity is made only if there is none yet.
  pmf_play_sink_convert_bin_remove_elements(cbin);
  add_conversion_elements(self);
  pmf_play_sink_convert_bin_add_identity(cbin);
  pmf_play_sink_convert_bin_cache_converter_caps(cbin);
  pmf_play_sink_convert_bin_retarget_chain(cbin);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_PLAY_SINK_AUDIO_CONVERT(object);
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(self);
  gboolean *field = nullptr;
  switch (prop_id) {
    case PROP_USE_CONVERTERS:
      field = &self->use_converters;
      break;
    case PROP_USE_VOLUME:
      field = &self->use_volume;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  const gboolean v = g_value_get_boolean(value);
  pmf::MutexGuard switching(&cbin->switch_lock);
  {
    // Taken inside `switch_lock`, never the other way round, and released before rebuild(), whose
    // base calls take `lock` themselves. An unchanged value returns here, so the running chain is
    // not disturbed.
    pmf::MutexGuard guard(&cbin->lock);
    if (*field == v)
      return;
    *field = v;
  }
  rebuild(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_PLAY_SINK_AUDIO_CONVERT(object);
  // Only `lock` is needed to read a flag, so a reader does not wait for a rebuild in progress.
  pmf::MutexGuard guard(&PMF_PLAY_SINK_CONVERT_BIN_CAST(self)->lock);
  switch (prop_id) {
    case PROP_USE_CONVERTERS:
      g_value_set_boolean(value, self->use_converters);
      break;
    case PROP_USE_VOLUME:
      g_value_set_boolean(value, self->use_volume);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  auto *self = PMF_PLAY_SINK_AUDIO_CONVERT(object);
  // Drops the object's own reference; the one held for the chain went when the base's dispose
  // removed the elements.
  if (self->volume)
    pmf_object_unref(std::exchange(self->volume, nullptr));
  G_OBJECT_CLASS(pmf_play_sink_audio_convert_parent_class)->finalize(object);
}

}  // namespace

static void pmf_play_sink_audio_convert_class_init(PmfPlaySinkAudioConvertClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_play_sink_audio_convert_debug, "playsinkaudioconvert", 0, "play bin");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_USE_CONVERTERS,
      g_param_spec_boolean("use-converters", "Use converters", "Whether to use conversion elements",
                           kDefaultUseConverters, flags));
  g_object_class_install_property(
      gobject_class, PROP_USE_VOLUME,
      g_param_spec_boolean("use-volume", "Use volume", "Whether to use a volume element",
                           kDefaultUseVolume, flags));
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Player Sink Audio Converter", "Audio/Bin/Converter",
      "Convenience bin for audio conversion", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_play_sink_audio_convert_init(PmfPlaySinkAudioConvert *self) {
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(self);
  // Makes the base treat "audio/x-raw-" caps as raw; its instance set-up has already run and made
  // the locks and the identity.
  cbin->audio = TRUE;
  self->use_converters = kDefaultUseConverters;
  self->use_volume = kDefaultUseVolume;
  self->volume = pmf_element_factory_make("volume", "volume");
  // Turns the floating reference into an owned one, so that the bin cannot take it over and
  // `volume` outlives its removal from the chain.
  if (self->volume)
    pmf_object_ref_sink(self->volume);
  // With both defaults FALSE this adds nothing, and the caps cache stays empty until a property is
  // switched on. No lock is taken, as no other thread knows the object yet.
  add_conversion_elements(self);
  pmf_play_sink_convert_bin_cache_converter_caps(cbin);
}
