// "audiotestsrc": the element. The signals come from audiowaves.cpp, the sample formats from
// audioformat.cpp.

#include "plugins-vellam/pmf/audiotestsrc/pmfaudiotestsrc.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include "plugins-vellam/pmf/audiotestsrc/audioformat.h"
#include "plugins-vellam/pmf/audiotestsrc/audiowaves.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_audio_test_src_debug);
// The logging macros below write to this category, so it has to be named before their first use.
#define PMF_CAT_DEFAULT pmf_audio_test_src_debug

namespace {

using pmf::MutexGuard;
using pmf::audiotestsrc::AudioFormat;

constexpr int kDefaultRate = 44100;
constexpr int kDefaultChannels = 1;
constexpr gint kDefaultSamplesPerBuffer = 1024;
constexpr gdouble kDefaultFreq = 440.0;
constexpr gdouble kDefaultVolume = 0.8;
// The largest frame number stands for "no stop", so create tests for it before it compares
// positions.
constexpr guint64 kNoStop = G_MAXUINT64;
constexpr std::size_t kSliceFrames = 4096;  // frames generated at a time

// Keep these caps in step with parse_audio_caps: a format offered here but refused there would
// fail in set_caps, after negotiation has settled on it.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 16, depth = (int) 16, rate = (int) [ 1, max ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 32, depth = (int) 32, rate = (int) [ 1, max ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/x-raw-float, endianness = (int) BYTE_ORDER, "
                    "width = (int) { 32, 64 }, rate = (int) [ 1, max ], "
                    "channels = (int) [ 1, 2 ]"));

// GObject reserves property id 0, hence the unused PROP_0.
enum {
  PROP_0,
  PROP_SAMPLES_PER_BUFFER,
  PROP_WAVE,
  PROP_FREQ,
  PROP_VOLUME,
  PROP_IS_LIVE,
  PROP_TIMESTAMP_OFFSET,
  PROP_CAN_ACTIVATE_PUSH,
  PROP_CAN_ACTIVATE_PULL,
};

// The properties a buffer is made with, copied under the object lock.
struct Settings {
  // These defaults repeat those declared in install_properties. The properties lack the construct
  // flag, so GObject does not apply the declared defaults to a new instance; change both together.
  gint samples_per_buffer = kDefaultSamplesPerBuffer;
  PmfAudioTestSrcWave wave = PMF_AUDIO_TEST_SRC_WAVE_SINE;
  gdouble freq = kDefaultFreq;
  gdouble volume = kDefaultVolume;
  gint64 timestamp_offset = 0;
  gboolean can_activate_pull = FALSE;
};

}  // namespace

struct _PmfAudioTestSrcPrivate {
  // Guarded by the object lock.
  pmf::ObjectLocked<Settings> settings;

  // Streaming state: touched by set_caps, do_seek and create, which run with the source pad's
  // stream lock held (in pull mode, create runs under the live lock) or before streaming
  // starts.
  std::optional<AudioFormat> format;  // the negotiated one
  // A random seed, so that two sources do not start on the same noise.
  pmf::audiotestsrc::WaveGenerator generator{g_random_int()};
  guint64 stop_frame = kNoStop;  // the frame the segment stops before
  // Playing backwards: each buffer ends where the one before it started, from the seek's
  // position back to the segment's start. The samples of a buffer still run forwards.
  bool reverse = false;
  guint64 start_frame = 0;  // where backward playback ends
  guint64 reverse_end = 0;  // the frame the next buffer ends before
  std::vector<double> samples = std::vector<double>(kSliceFrames);  // a slice of the signal
};

// GObject treats private memory as raw bytes and runs no constructors or destructors on it, while
// this struct holds a vector and a generator. The helpers called in init and finalize look after
// the C++ side.
G_DEFINE_TYPE_WITH_PRIVATE(PmfAudioTestSrc, pmf_audio_test_src, PMF_TYPE_BASE_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfAudioTestSrc, pmf_audio_test_src, PmfAudioTestSrcPrivate)

namespace {

PmfAudioTestSrcPrivate *priv_of(gpointer src) {
  return PMF_AUDIO_TEST_SRC(src)->priv;
}

// Returns a copy taken under the object lock, so the caller works on one consistent set of values
// while another thread may be in set_property. It takes the lock itself: call it without holding
// it.
Settings settings_of(PmfBaseSrc *src) {
  MutexGuard guard(pmf::object_lock(src));
  return priv_of(src)->settings.get(src);
}

// --- caps ----------------------------------------------------------------------------------

void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  // Settles rate and channels in the first structure only; a float width still listed as { 32, 64
  // } is not decided here.
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // The nearest allowed value wins: a peer that accepts 8000 to 22050 Hz gets 22050, and one that
  // accepts everything gets 44100.
  pmf_structure_fixate_field_nearest_int(s, "rate", kDefaultRate);
  pmf_structure_fixate_field_nearest_int(s, "channels", kDefaultChannels);
}

gboolean set_caps(PmfBaseSrc *src, PmfCaps *caps) noexcept {
  std::optional<AudioFormat> format = pmf::audiotestsrc::parse_audio_caps(caps);
  // Refusing leaves the previous format and the generator's rate untouched, so the two still
  // agree.
  if (!format) {
    PMF_DEBUG_OBJECT(src, "refusing caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  PmfAudioTestSrcPrivate *priv = priv_of(src);
  priv->format = format;
  priv->generator.set_rate(format->rate);
  PMF_DEBUG_OBJECT(src, "producing %" PMF_PTR_FORMAT, caps);
  return TRUE;
}

// --- streaming -----------------------------------------------------------------------------

gboolean start(PmfBaseSrc *src) noexcept {
  PmfAudioTestSrcPrivate *priv = priv_of(src);
  // Drops what an earlier run left behind: back to frame 0, no stop, forwards. start_frame and
  // reverse_end need no reset, since create reads them only while reverse is set, and do_seek sets
  // them along with it.
  priv->generator.seek(0, settings_of(src).freq);
  priv->stop_frame = kNoStop;
  priv->reverse = false;
  return TRUE;
}

// Every frame can be reached directly, because the generator works out its phase from the frame
// number instead of producing all that comes before. Noise simply carries on from its current
// state.
gboolean is_seekable(PmfBaseSrc *) noexcept {
  return TRUE;
}

gboolean check_get_range(PmfBaseSrc *src) noexcept {
  return settings_of(src).can_activate_pull;
}

// Turns the segment's times into frame numbers for create. Forwards, it moves the generator and
// notes the stop; backwards, it only notes the two ends, and create moves the generator for each
// buffer.
gboolean do_seek(PmfBaseSrc *src, PmfSegment *segment) noexcept {
  PmfAudioTestSrcPrivate *priv = priv_of(src);
  const int rate = priv->format ? priv->format->rate : kDefaultRate;
  // Negative times count as 0; cast to unsigned they would become huge. At 44100 Hz, half a second
  // (500000000 ns) is frame 22050.
  auto frame_at = [rate](gint64 time) {
    return pmf_util_uint64_scale(static_cast<guint64>(MAX(time, 0)), rate, PMF_SECOND);
  };
  gint64 position = segment->last_stop;
  priv->reverse = segment->rate < 0.0;
  if (priv->reverse) {
    // Backwards from the position (never past the stop) to the start.
    if (segment->stop != -1)
      position = MIN(position, segment->stop);
    priv->start_frame = frame_at(segment->start);
    // A position before the start is raised to it, which leaves an empty range that create reports
    // as the end of the stream at once.
    priv->reverse_end = MAX(frame_at(position), priv->start_frame);
    // The segment's stop already limited reverse_end; clearing stop_frame also removes a limit
    // left by an earlier forward seek.
    priv->stop_frame = kNoStop;
    PMF_DEBUG_OBJECT(src, "seek backwards from frame %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT,
                     priv->reverse_end, priv->start_frame);
    return TRUE;
  }
  priv->generator.seek(frame_at(position), settings_of(src).freq);
  // A stop of -1 means the segment is open-ended.
  priv->stop_frame = segment->stop >= 0 ? frame_at(segment->stop) : kNoStop;
  PMF_DEBUG_OBJECT(src, "seek to frame %" G_GUINT64_FORMAT, priv->generator.position());
  return TRUE;
}

void get_times(PmfBaseSrc *src, PmfBuffer *buffer, PmfClockTime *start,
               PmfClockTime *end) noexcept {
  *start = PMF_CLOCK_TIME_NONE;
  *end = PMF_CLOCK_TIME_NONE;
  // Only a live source plays at the pace of the clock.
  if (pmf_base_src_is_live(src))
    pmf_buffer_get_times(buffer, start, end);
}

// Makes one buffer in four steps: choose the frame range (from the pull request, the backward
// range or the generator's position), clip it to the stop, generate and pack the signal, then
// stamp times and offsets. An |offset| of G_MAXUINT64 means push mode, where the element picks the
// range itself. |*out| is set only on success.
PmfFlowReturn create(PmfBaseSrc *src, guint64 offset, guint length, PmfBuffer **out) noexcept {
  PmfAudioTestSrcPrivate *priv = priv_of(src);
  if (!priv->format) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before get function"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const AudioFormat &format = *priv->format;
  const auto bytes_per_frame = static_cast<guint64>(format.bytes_per_frame());
  pmf::audiotestsrc::WaveGenerator &generator = priv->generator;

  // Where the buffer starts and how many frames it holds.
  guint64 first = generator.position();
  // Safe to read before the controlled values are synced, as samplesperbuffer is not controllable.
  auto frames = static_cast<guint64>(settings_of(src).samples_per_buffer);
  if (offset != G_MAXUINT64) {
    // Pull mode: downstream chooses the bytes.
    first = offset / bytes_per_frame;
    // Both divisions round down to whole frames. In 16-bit stereo (4 bytes a frame), offset 4096
    // and length 4096 ask for 1024 frames from frame 1024.
    frames = length / bytes_per_frame;
  } else if (priv->reverse) {
    // With start 0, reverse_end 2500 and 1024 samples per buffer, successive calls give frames
    // 1476 to 2500, 452 to 1476 and 0 to 452; the next call finds the range empty and ends the
    // stream.
    if (priv->reverse_end <= priv->start_frame)
      return PMF_FLOW_UNEXPECTED;
    frames = MIN(frames, priv->reverse_end - priv->start_frame);
    first = priv->reverse_end - frames;
  }
  // The last buffer may be short: with a stop at 1500 and buffers of 1024, the second holds 476
  // frames and the third call ends the stream. Backward playback skips this, having no stop_frame.
  if (priv->stop_frame != kNoStop) {
    if (first >= priv->stop_frame)
      return PMF_FLOW_UNEXPECTED;
    frames = MIN(frames, priv->stop_frame - first);
  }
  // The controlled properties ("freq", "volume", "wave") take their values at the buffer's
  // start before the settings are read.
  if (offset == G_MAXUINT64)
    pmf_object_sync_values(G_OBJECT(src), pmf_util_uint64_scale(first, PMF_SECOND, format.rate));
  // Read again, since syncing may just have changed wave, freq or volume. From here on this one
  // copy serves the whole buffer.
  const Settings settings = settings_of(src);
  // In plain forward playback the positions match and the phase runs on, so a change of freq
  // causes no jump in a tone. After a pull elsewhere or a backward step, the phase is recomputed
  // as if the present freq had held since frame 0.
  if (first != generator.position())
    generator.seek(first, settings.freq);
  // Keeps the byte count within the guint that the allocation takes. At 16 bytes a frame (stereo
  // 64-bit floats) the limit is 268435455 frames, which the largest samplesperbuffer exceeds.
  if (frames > G_MAXUINT / bytes_per_frame) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, (NULL),
                      ("%" G_GUINT64_FORMAT " frames do not fit in a buffer", frames));
    return PMF_FLOW_ERROR;
  }
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(frames * bytes_per_frame));
  // samplesperbuffer can ask for gigabytes, so a failed allocation is reported as an element
  // error.
  if (!buffer) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, (NULL),
                      ("could not allocate %" G_GUINT64_FORMAT " frames", frames));
    return PMF_FLOW_ERROR;
  }
  // In slices, so that the signal takes no more memory than a slice whatever the buffer size.
  for (guint64 done = 0; done < frames;) {
    // 10000 frames go out as slices of 4096, 4096 and 1808. The generator keeps its phase and
    // position between calls, so the seams do not show in the signal.
    const auto count = static_cast<std::size_t>(MIN(frames - done, priv->samples.size()));
    const std::span<double> slice(priv->samples.data(), count);
    generator.generate(settings.wave, settings.freq, settings.volume, slice);
    pmf::audiotestsrc::pack_samples(format, slice,
                                    PMF_BUFFER_DATA(buffer) + done * bytes_per_frame);
    done += count;
  }

  // Both ends are scaled from absolute frame numbers and the duration is their difference. Each
  // buffer thus ends exactly where the next one starts, and rounding does not add up over a long
  // stream, as it would if one rounded duration were summed.
  const PmfClockTime start = pmf_util_uint64_scale(first, PMF_SECOND, format.rate);
  const PmfClockTime end = pmf_util_uint64_scale(first + frames, PMF_SECOND, format.rate);
  // The offset shifts the timestamp alone; duration and frame offsets stay as they are. The
  // property's minimum of 0 keeps the cast to unsigned from changing its value.
  PMF_BUFFER_TIMESTAMP(buffer) = start + static_cast<PmfClockTime>(settings.timestamp_offset);
  PMF_BUFFER_DURATION(buffer) = end - start;
  // Buffer offsets count frames, unlike the |offset| argument, which counts bytes.
  PMF_BUFFER_OFFSET(buffer) = first;
  PMF_BUFFER_OFFSET_END(buffer) = first + frames;
  if (priv->reverse && offset == G_MAXUINT64)
    priv->reverse_end = first;
  *out = buffer;
  return PMF_FLOW_OK;
}

// --- GObject -------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *src = PMF_BASE_SRC_CAST(object);
  // The live flag belongs to the base class and goes through its own accessors, so it is handled
  // before the object lock is taken.
  if (prop_id == PROP_IS_LIVE) {
    pmf_base_src_set_live(src, g_value_get_boolean(value));
    return;
  }
  // Held over the whole switch, so settings_of cannot copy a half-written value. A change made
  // during streaming takes effect with the next copy, not in the buffer being generated.
  MutexGuard guard(pmf::object_lock(src));
  Settings &settings = priv_of(src)->settings.get(src);
  switch (prop_id) {
    case PROP_SAMPLES_PER_BUFFER:
      settings.samples_per_buffer = g_value_get_int(value);
      break;
    case PROP_WAVE:
      settings.wave = static_cast<PmfAudioTestSrcWave>(g_value_get_enum(value));
      break;
    case PROP_FREQ:
      settings.freq = g_value_get_double(value);
      break;
    case PROP_VOLUME:
      settings.volume = g_value_get_double(value);
      break;
    case PROP_TIMESTAMP_OFFSET:
      settings.timestamp_offset = g_value_get_int64(value);
      break;
    case PROP_CAN_ACTIVATE_PUSH:
      // This flag is a field of the base class rather than of Settings, but is read and written
      // here under the same lock.
      src->can_activate_push = g_value_get_boolean(value);
      break;
    case PROP_CAN_ACTIVATE_PULL:
      settings.can_activate_pull = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *src = PMF_BASE_SRC_CAST(object);
  if (prop_id == PROP_IS_LIVE) {
    g_value_set_boolean(value, pmf_base_src_is_live(src));
    return;
  }
  MutexGuard guard(pmf::object_lock(src));
  const Settings &settings = priv_of(src)->settings.get(src);
  switch (prop_id) {
    case PROP_SAMPLES_PER_BUFFER:
      g_value_set_int(value, settings.samples_per_buffer);
      break;
    case PROP_WAVE:
      g_value_set_enum(value, settings.wave);
      break;
    case PROP_FREQ:
      g_value_set_double(value, settings.freq);
      break;
    case PROP_VOLUME:
      g_value_set_double(value, settings.volume);
      break;
    case PROP_TIMESTAMP_OFFSET:
      g_value_set_int64(value, settings.timestamp_offset);
      break;
    case PROP_CAN_ACTIVATE_PUSH:
      g_value_set_boolean(value, src->can_activate_push);
      break;
    case PROP_CAN_ACTIVATE_PULL:
      g_value_set_boolean(value, settings.can_activate_pull);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private data has to go first: the parent's finalize tears down the object it belongs to.
  pmf_audio_test_src_private_delete(PMF_AUDIO_TEST_SRC(object));
  G_OBJECT_CLASS(pmf_audio_test_src_parent_class)->finalize(object);
}

void install_properties(GObjectClass *gobject_class) {
  // The static-strings flag makes GObject keep the pointers instead of copying, so names and
  // descriptions must be literals or live as long.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Marks the properties whose values create syncs at the start of a push-mode buffer; a property
  // given this flag must tolerate changing between buffers.
  const auto controllable = static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE);
  // The minimum of 1 matters to create: a buffer of no frames would not move the position, and the
  // stream would stand still.
  g_object_class_install_property(gobject_class, PROP_SAMPLES_PER_BUFFER,
                                  g_param_spec_int("samplesperbuffer", "Samples per buffer",
                                                   "Number of samples in each outgoing buffer", 1,
                                                   G_MAXINT, kDefaultSamplesPerBuffer, flags));
  g_object_class_install_property(
      gobject_class, PROP_WAVE,
      g_param_spec_enum("wave", "Waveform", "Oscillator waveform", PMF_TYPE_AUDIO_TEST_SRC_WAVE,
                        PMF_AUDIO_TEST_SRC_WAVE_SINE, controllable));
  g_object_class_install_property(
      gobject_class, PROP_FREQ,
      g_param_spec_double("freq", "Frequency", "Frequency of test signal", 0.0, 20000.0,
                          kDefaultFreq, controllable));
  // A maximum of 1 keeps the scaled signal within [-1, 1], the range that packing into integers
  // depends on.
  g_object_class_install_property(gobject_class, PROP_VOLUME,
                                  g_param_spec_double("volume", "Volume", "Volume of test signal",
                                                      0.0, 1.0, kDefaultVolume, controllable));
  g_object_class_install_property(
      gobject_class, PROP_IS_LIVE,
      g_param_spec_boolean("is-live", "Is Live", "Whether to act as a live source", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_TIMESTAMP_OFFSET,
      g_param_spec_int64("timestamp-offset", "Timestamp offset",
                         "An offset added to timestamps set on buffers (in ns)", 0, G_MAXINT64, 0,
                         flags));
  g_object_class_install_property(gobject_class, PROP_CAN_ACTIVATE_PUSH,
                                  g_param_spec_boolean("can-activate-push", "Can activate push",
                                                       "Can activate in push mode", TRUE, flags));
  // Off by default; check_get_range answers with this value.
  g_object_class_install_property(gobject_class, PROP_CAN_ACTIVATE_PULL,
                                  g_param_spec_boolean("can-activate-pull", "Can activate pull",
                                                       "Can activate in pull mode", FALSE, flags));
}

}  // namespace

// Registers the enumeration behind the "wave" property. The last column holds the nicknames by
// which a wave can be set from text, so renaming one breaks existing users. The table is static
// because GObject refers to it after registration, and the all-null row marks its end.
GType pmf_audio_test_src_wave_get_type(void) {
  static const GEnumValue kWaves[] = {
      {PMF_AUDIO_TEST_SRC_WAVE_SINE, "Sine", "sine"},
      {PMF_AUDIO_TEST_SRC_WAVE_SQUARE, "Square", "square"},
      {PMF_AUDIO_TEST_SRC_WAVE_SAW, "Saw", "saw"},
      {PMF_AUDIO_TEST_SRC_WAVE_TRIANGLE, "Triangle", "triangle"},
      {PMF_AUDIO_TEST_SRC_WAVE_SILENCE, "Silence", "silence"},
      {PMF_AUDIO_TEST_SRC_WAVE_WHITE_NOISE, "White uniform noise", "white-noise"},
      {PMF_AUDIO_TEST_SRC_WAVE_PINK_NOISE, "Pink noise", "pink-noise"},
      {PMF_AUDIO_TEST_SRC_WAVE_SINE_TAB, "Sine table", "sine-table"},
      {PMF_AUDIO_TEST_SRC_WAVE_TICKS, "Periodic Ticks", "ticks"},
      {PMF_AUDIO_TEST_SRC_WAVE_GAUSSIAN_WHITE_NOISE, "White Gaussian noise", "gaussian-noise"},
      {PMF_AUDIO_TEST_SRC_WAVE_RED_NOISE, "Red (brownian) noise", "red-noise"},
      {PMF_AUDIO_TEST_SRC_WAVE_BLUE_NOISE, "Blue noise", "blue-noise"},
      {PMF_AUDIO_TEST_SRC_WAVE_VIOLET_NOISE, "Violet noise", "violet-noise"},
      {0, nullptr, nullptr},
  };
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfAudioTestSrcWave", kWaves);
}

static void pmf_audio_test_src_class_init(PmfAudioTestSrcClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *base_class = PMF_BASE_SRC_CLASS(klass);

  // The accessors must be in place before the properties are installed, as GObject refuses a
  // readable or writable property on a class without them.
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_properties(gobject_class);

  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Audio test source", "Source/Audio",
                                       "Creates audio test signals of given frequency and volume",
                                       "Plumora developers <dev@plumora.invalid>");

  // The base class drives the element through these. set_caps has to succeed before create can
  // make a buffer, while start and do_seek set the position it continues from.
  base_class->set_caps = set_caps;
  base_class->fixate = fixate;
  base_class->start = start;
  base_class->is_seekable = is_seekable;
  base_class->check_get_range = check_get_range;
  base_class->do_seek = do_seek;
  base_class->get_times = get_times;
  base_class->create = create;
}

static void pmf_audio_test_src_init(PmfAudioTestSrc *src) {
  // Instance init runs before GObject applies properties given at construction, so set_property
  // already finds priv in place.
  src->priv = pmf_audio_test_src_private_new(src);
  // Segments then arrive in nanoseconds, which is what do_seek's conversion to frames expects.
  pmf_base_src_set_format(PMF_BASE_SRC_CAST(src), PMF_FORMAT_TIME);
}
