// "audioecho": echo with feedback through a delay line per channel.

#include "plugins-oskel/pmf/audiofx/pmfaudioecho.h"

#include "plugins-oskel/pmf/audiofx/audiofxcaps.h"
#include "plugins-oskel/pmf/audiofx/controlsync.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_audio_echo_debug);
// The category that the PMF_WARNING_OBJECT calls in set_property log to.
#define PMF_CAT_DEFAULT pmf_audio_echo_debug

namespace {

enum { PROP_0, PROP_DELAY, PROP_MAX_DELAY, PROP_INTENSITY, PROP_FEEDBACK };

// Both are in nanoseconds and equal, so a new element starts with delay no greater than max_delay,
// the rule set_property then maintains.
constexpr guint64 kDefaultDelay = 1;
constexpr guint64 kDefaultMaxDelay = 1;

}  // namespace

// Also defines pmf_audio_echo_parent_class, which event and finalize use to chain up, so it has to
// come before them.
G_DEFINE_TYPE(PmfAudioEcho, pmf_audio_echo, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// |ns| nanoseconds in frames at |rate|, rounded up.
std::size_t frames_of(guint64 ns, gint rate) {
  // Rounding up keeps a short delay from becoming zero frames: 1 ns at 48000 Hz gives 1 frame, and
  // 1 ms at 44100 Hz is 44.1, giving 45. It also preserves order, so a delay no greater than
  // max_delay never converts to more frames than the line was configured for at the same rate.
  return static_cast<std::size_t>(
      pmf_util_uint64_scale_int_ceil(ns, rate, static_cast<gint>(PMF_SECOND)));
}

// Sizes the line for the new caps; the echo starts from silence. Streaming thread.
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  if (format->type != PMF_BUFTYPE_FLOAT || (format->width != 32 && format->width != 64))
    return FALSE;
  PmfAudioEcho *self = PMF_AUDIO_ECHO(filter);
  // Sizing the line and setting line_sized happen under one lock. Otherwise set_property could
  // change max_delay between the two and leave it at odds with the line's real length.
  MutexGuard guard(pmf::object_lock(self));
  self->line->configure(frames_of(self->max_delay, format->rate), format->channels);
  self->line_sized = TRUE;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioEcho *self = PMF_AUDIO_ECHO(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // Besides reporting missing caps, this protects the division by bytes_per_sample below from a
  // zero divisor.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  std::size_t delay;
  double intensity, feedback;
  {
    // The settings are read once per buffer, so a change takes effect at the next buffer. The
    // delay is converted to frames here because it is stored in nanoseconds and the rate belongs
    // to the current format.
    MutexGuard guard(pmf::object_lock(self));
    delay = frames_of(self->delay, format.rate);
    intensity = self->intensity;
    feedback = self->feedback;
  }
  // bytes_per_sample covers one sample of every channel, so the quotient counts frames: 4096 bytes
  // of 32-bit stereo at 8 bytes each are 512 frames.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.bytes_per_sample);
  // setup admits only 32- and 64-bit floats, so the else branch is the 32-bit case.
  if (format.width == 64)
    self->line->process(reinterpret_cast<double *>(PMF_BUFFER_DATA(buffer)), frames, delay,
                        intensity, feedback);
  else
    self->line->process(reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer)), frames, delay,
                        intensity, feedback);
  return PMF_FLOW_OK;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // After a flush the stream may resume at another position, so echoes of the earlier audio must
  // not sound in it. The event goes on to the parent class whatever its type.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    PMF_AUDIO_ECHO(trans)->line->reset();
  return PMF_BASE_TRANSFORM_CLASS(pmf_audio_echo_parent_class)->event(trans, event);
}

// Clearing line_sized makes max-delay adjustable again; the next setup sizes the line from
// whatever max_delay is by then. The reset keeps the old stream's tail out of the next one.
gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfAudioEcho *self = PMF_AUDIO_ECHO(trans);
  MutexGuard guard(pmf::object_lock(self));
  self->line_sized = FALSE;
  self->line->reset();
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioEcho *self = PMF_AUDIO_ECHO(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    // Keeps delay no greater than max_delay. With both at 500 ns, a delay of 800 raises max_delay
    // to 800 while the line is unsized; once it is sized, 800 is refused and 500 stays. A delay of
    // 300 is accepted in either state.
    case PROP_DELAY: {
      const guint64 delay = g_value_get_uint64(value);
      if (delay > self->max_delay && self->line_sized) {
        PMF_WARNING_OBJECT(self,
                           "a delay of %" G_GUINT64_FORMAT
                           " ns exceeds the max-delay of %" G_GUINT64_FORMAT
                           " ns while playing; kept %" G_GUINT64_FORMAT " ns",
                           delay, self->max_delay, self->delay);
        break;
      }
      self->delay = delay;
      if (delay > self->max_delay)
        self->max_delay = delay;
      break;
    }
    // Refused once the line is sized, even for a smaller or equal value, because the line is not
    // resized here. Otherwise lowering it pulls the delay down too: with a delay of 500 ns, a
    // max-delay of 300 sets both to 300.
    case PROP_MAX_DELAY: {
      const guint64 max_delay = g_value_get_uint64(value);
      if (self->line_sized) {
        PMF_WARNING_OBJECT(self, "max-delay cannot change while playing");
        break;
      }
      self->max_delay = max_delay;
      if (self->delay > max_delay)
        self->delay = max_delay;
      break;
    }
    case PROP_INTENSITY:
      self->intensity = g_value_get_float(value);
      break;
    case PROP_FEEDBACK:
      self->feedback = g_value_get_float(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  // Reads under the lock, as set_property can change delay and max_delay together. After a refused
  // change the old value is returned.
  PmfAudioEcho *self = PMF_AUDIO_ECHO(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_DELAY:
      g_value_set_uint64(value, self->delay);
      break;
    case PROP_MAX_DELAY:
      g_value_set_uint64(value, self->max_delay);
      break;
    case PROP_INTENSITY:
      g_value_set_float(value, self->intensity);
      break;
    case PROP_FEEDBACK:
      g_value_set_float(value, self->feedback);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The line comes from new in init and belongs to this object alone. It is deleted before chaining
// up, while the instance is still whole.
void finalize(GObject *object) noexcept {
  delete PMF_AUDIO_ECHO(object)->line;
  G_OBJECT_CLASS(pmf_audio_echo_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_echo_class_init(PmfAudioEchoClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // max-delay gets the plain flags, since a controller would change it during streaming, when
  // set_property refuses it. The other three may vary from buffer to buffer.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto controllable = static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_DELAY,
      g_param_spec_uint64("delay", "Delay", "Delay of the echo in nanoseconds", 1, G_MAXUINT64,
                          kDefaultDelay, controllable));
  // The minimum of 1 for both delay properties, together with the rounding up in frames_of, means
  // the delay line is never asked for zero frames.
  g_object_class_install_property(
      object_class, PROP_MAX_DELAY,
      g_param_spec_uint64("max-delay", "Maximum Delay",
                          "Maximum delay of the echo in nanoseconds"
                          " (can't be changed in PLAYING or PAUSED state)",
                          1, G_MAXUINT64, kDefaultMaxDelay, flags));
  g_object_class_install_property(
      object_class, PROP_INTENSITY,
      g_param_spec_float("intensity", "Intensity", "Intensity of the echo", 0.0f, 1.0f, 0.0f,
                         controllable));
  g_object_class_install_property(object_class, PROP_FEEDBACK,
                                  g_param_spec_float("feedback", "Feedback", "Amount of feedback",
                                                     0.0f, 1.0f, 0.0f, controllable));

  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_FLOAT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Audio echo",
                                       "Filter/Effect/Audio",
                                       "Adds an echo or reverb effect to an audio stream",
                                       "Plumora developers <dev@plumora.invalid>");

  // setup sizes the line before transform_ip uses it, while event and stop clear it. These hooks
  // are needed because, unlike the settings, the line carries audio from one buffer to the next.
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

// The line is created here but has no size until setup knows the rate and channels. Until then
// line_sized is FALSE, so delay and max-delay can be set in either order.
static void pmf_audio_echo_init(PmfAudioEcho *self) {
  self->delay = kDefaultDelay;
  self->max_delay = kDefaultMaxDelay;
  self->intensity = 0.0f;
  self->feedback = 0.0f;
  self->line_sized = FALSE;
  self->line = new pmf::audiofx::EchoLine();
}
