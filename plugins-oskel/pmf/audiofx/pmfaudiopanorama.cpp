// "audiopanorama": mono or stereo audio placed in the stereo field.

#include "plugins-oskel/pmf/audiofx/pmfaudiopanorama.h"

#include "plugins-oskel/pmf/audiofx/controlsync.h"
#include "plugins-oskel/pmf/audiofx/panorama.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_audio_panorama_debug);
// Turns mono or stereo input into stereo output, panned by a position from -1 to 1. The pad
// templates and transform_caps settle the channel counts during negotiation, and setup then checks
// the input format that transform relies on. For each buffer, transform copies the position under
// the object lock, checks that the output is large enough and passes the frames to the routine for
// the sample type. Input and output are separate buffers, since mono input doubles in size.
#define PMF_CAT_DEFAULT pmf_audio_panorama_debug

namespace {

// The argument is pasted between string literals, so it must itself be a literal: "2" for a fixed
// count or "[ 1, 2 ]" for a range. Each use yields a float and an integer structure.
#define PANORAMA_FORMATS(channels)                                                         \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) " channels                 \
  ", "                                                                                     \
  "endianness = (int) BYTE_ORDER, width = (int) 32; "                                      \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) " channels                   \
  ", "                                                                                     \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = (boolean) " \
  "true"

// The two pads need templates of their own because their channel counts differ: one or two coming
// in, two going out.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PANORAMA_FORMATS("[ 1, 2 ]")));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PANORAMA_FORMATS("2")));

enum { PROP_0, PROP_PANORAMA };

constexpr float kDefaultPanorama = 0.0f;

}  // namespace

G_DEFINE_TYPE(PmfAudioPanorama, pmf_audio_panorama, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// Output is stereo whatever the input; the input is mono or stereo. Any thread.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection direction, PmfCaps *caps) noexcept {
  // Works on a copy, so the caller's caps stay unchanged; the caller receives the result.
  PmfCaps *result = pmf_caps_make_writable(pmf_caps_copy(caps));
  // Only the channel count is rewritten, so format and rate pass through: mono float at 44100 on
  // the sink side becomes stereo float at 44100 on the source side. Empty caps come back empty.
  for (guint i = 0; i < pmf_caps_get_size(result); ++i) {
    PmfStructure *structure = pmf_caps_get_structure(result, i);
    // The direction names the pad the given caps belong to. Sink caps ask what can come out, which
    // is always 2 channels; source caps ask what may go in, which is 1 or 2.
    if (direction == PMF_PAD_SINK)
      pmf_structure_set(structure, "channels", G_TYPE_INT, 2, nullptr);
    else
      pmf_structure_set(structure, "channels", PMF_TYPE_INT_RANGE, 1, 2, nullptr);
  }
  return result;
}

gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  // Type and width are checked together because transform later tells the two formats apart by
  // width alone.
  const bool s16 = format->type == PMF_BUFTYPE_LINEAR && format->width == 16;
  const bool f32 = format->type == PMF_BUFTYPE_FLOAT && format->width == 32;
  if ((!s16 && !f32) || format->channels < 1 || format->channels > 2) {
    // Refusing a format is only logged here; returning FALSE is what reports it to the caller.
    PMF_DEBUG_OBJECT(filter, "cannot pan %d channels of width %d", format->channels, format->width);
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfAudioPanorama *self = PMF_AUDIO_PANORAMA(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // A frame size that is not positive means no format was set up; dividing by it below would fail.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  double position;
  {
    // Copied once, so the whole buffer is panned to one position and the lock is not held during
    // the sample loop.
    MutexGuard guard(pmf::object_lock(self));
    position = self->panorama;
  }
  // Counted in input frames, whose size depends on the input channels. For 16-bit mono, 2048 bytes
  // at 2 bytes a frame are 1024 frames.
  const std::size_t frames = PMF_BUFFER_SIZE(inbuf) / static_cast<guint>(format.bytes_per_sample);
  // Two output samples per frame, whatever the input: those 1024 mono frames need 1024 * 2 * 2 =
  // 4096 bytes, while 2048 bytes of stereo float are 256 frames and need 2048 bytes again.
  const std::size_t out_bytes = frames * 2 * static_cast<std::size_t>(format.width / 8);
  // Checked before anything is written, as the pan routines receive only a frame count and not the
  // size of the output. A larger buffer is accepted.
  if (PMF_BUFFER_SIZE(outbuf) < out_bytes) {
    PMF_ELEMENT_ERROR(
        trans, STREAM, FAILED, (nullptr),
        ("output buffer of %u bytes for %zu stereo frames", PMF_BUFFER_SIZE(outbuf), frames));
    return PMF_FLOW_ERROR;
  }
  // Both routines get the input's channel count, which tells them whether to read one or two
  // samples per frame.
  if (format.width == 16)
    pmf::audiofx::pan_s16(reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(inbuf)),
                          reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(outbuf)), frames,
                          format.channels, position);
  else
    pmf::audiofx::pan_f32(reinterpret_cast<const float *>(PMF_BUFFER_DATA(inbuf)),
                          reinterpret_cast<float *>(PMF_BUFFER_DATA(outbuf)), frames,
                          format.channels, position);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioPanorama *self = PMF_AUDIO_PANORAMA(object);
  switch (prop_id) {
    case PROP_PANORAMA: {
      MutexGuard guard(pmf::object_lock(self));
      // The param spec keeps the value within -1 .. 1; the streaming thread sees the change from
      // its next buffer on.
      self->panorama = g_value_get_float(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioPanorama *self = PMF_AUDIO_PANORAMA(object);
  switch (prop_id) {
    case PROP_PANORAMA: {
      // The same lock as in set_property, so a read never overlaps a write from another thread.
      MutexGuard guard(pmf::object_lock(self));
      g_value_set_float(value, self->panorama);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_audio_panorama_class_init(PmfAudioPanoramaClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_PANORAMA,
      g_param_spec_float("panorama", "Panorama",
                         "Position in stereo panorama (-1.0 left -> 1.0 right)", -1.0f, 1.0f,
                         kDefaultPanorama,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  PMF_PARAM_CONTROLLABLE)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Added one by one from the static templates, since a single caps set for both pads could not
  // express the different channel counts.
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Stereo positioning", "Filter/Effect/Audio",
                                       "Positions audio streams in the stereo panorama",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // Without this the base class would have no way to know that mono input leads to stereo output.
  trans_class->transform_caps = transform_caps;
  // Called ahead of transform, so a position written there is the one copied for the same buffer.
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform = transform;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_audio_panorama_init(PmfAudioPanorama *self) {
  // Must match the default in the param spec, which GObject does not store into the instance by
  // itself.
  self->panorama = kDefaultPanorama;
}
