// "flitetestsrc": each channel in turn speaks its number and position.
#include "plugins-teskor/ext/flite/pmfflitetestsrc.h"

#include <flite/flite.h>

#include <pmf/cxx/ref.h>

#include <cstring>

extern "C" {
// Produces an endless spoken channel test by synthesising speech with flite and cutting it into
// buffers of fixed size. start creates the adapter and registers the voice, and set_caps stores
// the channel count and layout. create takes buffers from the adapter, calling speak_next_channel
// whenever it holds too little, and that function moves on to the next channel after queueing its
// words. stop releases the adapter and voice, while the layout lives until new caps or finalize.
cst_voice *register_cmu_us_kal(const char *voxdir);
void unregister_cmu_us_kal(cst_voice *voice);
}

// Created at class set-up.
PMF_DEBUG_CATEGORY(pmf_flite_test_src_debug);
#define PMF_CAT_DEFAULT pmf_flite_test_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 16, depth = (int) 16, rate = (int) 48000, "
                    "channels = (int) [1,8]"));

enum { PROP_0, PROP_SAMPLES_PER_BUFFER };

constexpr gint kDefaultSamplesPerBuffer = 1024;
// Has to equal the fixed rate in the pad template, since the speech is resampled to this value.
constexpr gint kSampleRate = 48000;

// The words of each channel number and position.
constexpr const char *kNumbers[] = {"zero", "one", "two",   "three", "four",
                                    "five", "six", "seven", "eight", "nine"};
// Indexed by the channel position enum, so the order of the words must follow the order of its
// values.
constexpr const char *kPositions[] = {"mono",
                                      "front left",
                                      "front right",
                                      "rear center",
                                      "rear left",
                                      "rear right",
                                      "low frequency effects",
                                      "front center",
                                      "front left center",
                                      "front right center",
                                      "side left",
                                      "side right",
                                      "none"};
// Catches a position added to or removed from the enum, but not a change of order.
static_assert(G_N_ELEMENTS(kPositions) == PMF_AUDIO_CHANNEL_POSITION_NONE + 1);

}  // namespace

G_DEFINE_TYPE(PmfFliteTestSrc, pmf_flite_test_src, PMF_TYPE_BASE_SRC)

namespace {

// The range check covers negative values too, so an odd position in the caps is spoken as
// "invalid" and does not read outside the table.
const char *position_name(PmfAudioChannelPosition position) {
  if (position < 0 || gsize(position) >= G_N_ELEMENTS(kPositions))
    return "invalid";
  return kPositions[position];
}

// The layout of |channels| channels when the caps give none: mono, stereo, or "none" each.
PmfAudioChannelPosition *default_layout(gint channels) {
  auto *layout = g_new(PmfAudioChannelPosition, channels);
  if (channels == 1) {
    layout[0] = PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO;
  } else if (channels == 2) {
    layout[0] = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
    layout[1] = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
  } else {
    for (gint i = 0; i < channels; ++i)
      layout[i] = PMF_AUDIO_CHANNEL_POSITION_NONE;
  }
  return layout;
}

// Streaming thread.
gboolean set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(base);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const gboolean ret = pmf_structure_get_int(s, "channels", &src->n_channels);
  // The old layout may have a different length, so it is dropped before the new one is chosen.
  g_free(src->layout);
  src->layout = nullptr;
  // Positions are read from the caps for three channels and up; mono and stereo use the default
  // layout. A null result falls through to the default as well.
  if (src->n_channels > 2)
    src->layout = pmf_audio_get_channel_positions(s);
  if (!src->layout)
    src->layout = default_layout(src->n_channels);
  return ret;
}

// Synthesises the next channel's words into a buffer of |n_channels| interleaved channels,
// silent but for the speaking one, and queues it.
void speak_next_channel(PmfFliteTestSrc *src) {
  const gint channel = src->channel;
  const gint n_channels = src->n_channels;
  // Channel 0 of a stereo stream says "zero, front left". Past the ten number words the number is
  // left empty.
  gchar *text =
      g_strdup_printf("%s, %s", channel < gint(G_N_ELEMENTS(kNumbers)) ? kNumbers[channel] : "",
                      position_name(src->layout[channel]));
  cst_wave *wave = flite_text_to_wave(text, static_cast<cst_voice *>(src->voice));
  g_free(text);
  // Brings the voice's own rate to the stream's, so that one wave sample is one output frame.
  cst_wave_resample(wave, src->samplerate);
  PMF_DEBUG_OBJECT(src, "type %s, sample_rate %d, num_samples %d, num_channels %d", wave->type,
                   wave->sample_rate, wave->num_samples, wave->num_channels);

  const gsize frames = gsize(wave->num_samples);
  // Two bytes a sample: one second of stereo is 48000 frames, or 192000 bytes.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(frames * gsize(n_channels) * 2));
  auto *out = reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(buffer));
  // The loop below writes one channel, so the others are silent because of this.
  std::memset(out, 0, PMF_BUFFER_SIZE(buffer));
  // With two channels and channel 1 speaking, frame 3 lands at index 3 * 2 + 1 = 7.
  for (gsize i = 0; i < frames; ++i)
    out[i * gsize(n_channels) + gsize(channel)] = wave->samples[i];
  delete_wave(wave);

  // Wraps to 0 after the last channel, so the test repeats without end.
  src->channel = (channel + 1) % n_channels;
  // The adapter takes over the buffer, so it is not unreffed here.
  pmf_adapter_push(src->adapter, buffer);
}

// Streaming thread.
PmfFlowReturn create(PmfBaseSrc *base, guint64, guint, PmfBuffer **buf) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(base);
  // Covers a stream whose caps have not been set, as speak_next_channel reads the layout without a
  // check.
  if (!src->layout)
    src->layout = default_layout(src->n_channels);
  // The count can shrink between streams: after channel 5 of six, a stereo stream starts again at
  // 0.
  if (src->channel >= src->n_channels)
    src->channel = 0;
  // 1024 frames of stereo are 4096 bytes.
  const guint size = guint(src->samples_per_buffer) * guint(src->n_channels) * 2;
  while (pmf_adapter_available(src->adapter) < size)
    speak_next_channel(src);
  *buf = pmf_adapter_take_buffer(src->adapter, size);
  return PMF_FLOW_OK;
}

// Application thread.
gboolean start(PmfBaseSrc *base) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(base);
  src->adapter = pmf_adapter_new();
  src->voice = register_cmu_us_kal(nullptr);
  src->n_channels = 2;
  return TRUE;
}

// Application thread.
gboolean stop(PmfBaseSrc *base) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(base);
  if (src->adapter) {
    g_object_unref(src->adapter);
    src->adapter = nullptr;
  }
  if (src->voice) {
    unregister_cmu_us_kal(static_cast<cst_voice *>(src->voice));
    src->voice = nullptr;
  }
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(object);
  switch (prop_id) {
    case PROP_SAMPLES_PER_BUFFER:
      src->samples_per_buffer = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(object);
  switch (prop_id) {
    case PROP_SAMPLES_PER_BUFFER:
      g_value_set_int(value, src->samples_per_buffer);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Frees just the layout; the adapter and voice belong to the start and stop pair.
void finalize(GObject *object) noexcept {
  auto *src = PMF_FLITE_TEST_SRC(object);
  g_free(src->layout);
  G_OBJECT_CLASS(pmf_flite_test_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flite_test_src_class_init(PmfFliteTestSrcClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_flite_test_src_debug, "flitetestsrc", 0, "Flite Audio Test Source");
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  // Without the construct flag GObject does not apply the default, so the init function sets the
  // same constant itself.
  g_object_class_install_property(
      object_class, PROP_SAMPLES_PER_BUFFER,
      g_param_spec_int("samplesperbuffer", "Samples per buffer",
                       "Number of samples in each outgoing buffer", 1, G_MAXINT,
                       kDefaultSamplesPerBuffer,
                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Flite speech test source", "Source/Audio",
                                       "Creates audio test signals identifying channels",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->create = create;
  base_class->set_caps = set_caps;
}

// Gives the fields values that are valid before start and set_caps run; the null pointers let stop
// and finalize be called on an element that was never started.
static void pmf_flite_test_src_init(PmfFliteTestSrc *src) {
  src->adapter = nullptr;
  src->samplerate = kSampleRate;
  src->n_channels = 2;
  src->layout = nullptr;
  src->samples_per_buffer = kDefaultSamplesPerBuffer;
  src->channel = 0;
  src->voice = nullptr;
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
  // create ignores the length asked for.
  pmf_base_src_set_blocksize(PMF_BASE_SRC(src), G_MAXUINT);
}
