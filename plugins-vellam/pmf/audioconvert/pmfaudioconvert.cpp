// "audioconvert": raw audio from one sample format and channel layout to another.

#include "plugins-vellam/pmf/audioconvert/pmfaudioconvert.h"

#include "plugins-vellam/pmf/audioconvert/audioconvert_converter.h"
#include "plugins-vellam/pmf/audioconvert/audioconvert_debug.h"
#include "plugins-vellam/pmf/audioconvert/audioconvert_format.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#define PMF_CAT_DEFAULT pmf_audio_convert_debug

namespace {

using pmf::audioconvert::AudioFormat;
using pmf::audioconvert::Converter;
using pmf::audioconvert::parse_format;

}  // namespace

// The plan for the negotiated formats. Set and used by the streaming thread only.
struct _PmfAudioConvertPrivate {
  // Null until set_caps succeeds and again after stop. The frame sizes below are meaningful only
  // while it is set.
  std::unique_ptr<Converter> converter;
  int in_frame_bytes = 0;
  int out_frame_bytes = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAudioConvert, pmf_audio_convert, PMF_TYPE_BASE_TRANSFORM)

namespace {

PmfAudioConvertPrivate *priv_of(PmfBaseTransform *trans) {
  return PMF_AUDIO_CONVERT(trans)->priv;
}

// Where a format structure of the templates stands in the order of preference for input
// |in|: the input's own kind (integer or float) first, then the nearest widths, wider first.
int distance(const PmfStructure *in, const PmfStructure *format) {
  const bool same_kind = g_strcmp0(pmf_structure_get_name(in), pmf_structure_get_name(format)) == 0;
  // When the input has no single fixed width, kind alone decides and the stable sort keeps the
  // template order within each kind.
  gint in_width = 0, width = 0;
  if (!pmf_structure_get_int(in, "width", &in_width))
    return same_kind ? 0 : 1000;
  if (!pmf_structure_get_int(format, "width", &width))
    width = 64;  // the floats' list of widths
  // Doubling the difference leaves room for the final 1, which breaks ties towards the wider
  // format. For 16-bit integer input the distances are 0 for 16 bits, 16 for 24, 17 for 8, 32 for
  // 32 and 1096 for floats. The 1000 keeps the other kind behind, as doubled differences between
  // these widths stay far below it.
  return (same_kind ? 0 : 1000) + 2 * std::abs(width - in_width) + (width < in_width ? 1 : 0);
}

// The other side takes every format at the same rate, in any channel count. The structure
// just as given comes first, so that an unchanged stream is preferred, then the formats
// nearest to it.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps) noexcept {
  PmfCaps *result = pmf_caps_copy(caps);
  // ANY and empty caps have no structures to expand, so the copy is the answer as it stands.
  if (pmf_caps_is_any(caps) || pmf_caps_is_empty(caps))
    return result;
  PmfCaps *formats = pmf_caps_from_string(pmf::audioconvert::template_caps_string());
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    const PmfStructure *in = pmf_caps_get_structure(caps, i);
    // These pointers are borrowed from formats, which must therefore live until the loop is done.
    std::vector<const PmfStructure *> ordered;
    for (guint f = 0; f < pmf_caps_get_size(formats); ++f)
      ordered.push_back(pmf_caps_get_structure(formats, f));
    std::stable_sort(ordered.begin(), ordered.end(),
                     [in](const PmfStructure *a, const PmfStructure *b) {
                       return distance(in, a) < distance(in, b);
                     });
    // The rate is carried over because set_caps refuses a change of rate. It is copied as a
    // GValue, so a range or list survives as well as a fixed number. The templates' own channel
    // range is left open.
    const GValue *rate = pmf_structure_get_value(in, "rate");
    for (const PmfStructure *format : ordered) {
      PmfStructure *s = pmf_structure_copy(format);
      if (rate)
        pmf_structure_set_value(s, "rate", rate);
      // The copy is handed over to result, so it is not freed here.
      pmf_caps_merge_structure(result, s);
    }
  }
  pmf_caps_unref(formats);
  return result;
}

// Keeps as much of the input's format as the other side allows: the first possible
// structure, with every field as near the input's as it can be.
void fixate_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps, PmfCaps *othercaps) noexcept {
  if (pmf_caps_is_empty(othercaps) || pmf_caps_is_any(othercaps))
    return;
  // Only the first structure is kept, which is why transform_caps puts its candidates in order of
  // preference.
  pmf_caps_truncate(othercaps);
  const PmfStructure *in = pmf_caps_get_structure(caps, 0);
  PmfStructure *out = pmf_caps_get_structure(othercaps, 0);
  gint channels = 0, width = 0, depth = 0, endianness = 0;
  gboolean is_signed = TRUE;
  if (pmf_structure_get_int(in, "channels", &channels))
    pmf_structure_fixate_field_nearest_int(out, "channels", channels);
  if (pmf_structure_get_int(in, "width", &width)) {
    pmf_structure_fixate_field_nearest_int(out, "width", width);
    // Float input has no depth, so its width stands in. 32-bit float going to 32-bit integers thus
    // asks for a depth of 32, the most that layout offers.
    if (!pmf_structure_get_int(in, "depth", &depth))
      depth = width;
    pmf_structure_fixate_field_nearest_int(out, "depth", depth);
  }
  if (pmf_structure_get_boolean(in, "signed", &is_signed))
    pmf_structure_fixate_field_boolean(out, "signed", is_signed);
  // Input without a byte order, as 8-bit caps may be, gets the machine's own order.
  pmf_structure_fixate_field_nearest_int(
      out, "endianness",
      pmf_structure_get_int(in, "endianness", &endianness) ? endianness : G_BYTE_ORDER);
  // The same number of channels keeps their places.
  gint out_channels = 0;
  const GValue *positions = pmf_structure_get_value(in, "channel-positions");
  // The positions list has one entry per channel, so it fits only an equal count, and positions
  // already present in the output are left alone. This has to follow the fixing of channels above,
  // since a range would not read as an integer.
  if (positions && pmf_structure_get_int(out, "channels", &out_channels) &&
      out_channels == channels && !pmf_structure_has_field(out, "channel-positions"))
    pmf_structure_set_value(out, "channel-positions", positions);
}

// The size of one frame, all channels together. parse_format limits the channel count so that even
// 8-byte samples fit an int.
gboolean get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  const std::optional<AudioFormat> format = parse_format(pmf_caps_get_structure(caps, 0));
  if (!format)
    return FALSE;
  *size = static_cast<guint>(format->bytes_per_frame());
  return TRUE;
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  const std::optional<AudioFormat> in = parse_format(pmf_caps_get_structure(incaps, 0));
  const std::optional<AudioFormat> out = parse_format(pmf_caps_get_structure(outcaps, 0));
  if (!in || !out) {
    PMF_WARNING_OBJECT(
        trans, "caps %" PMF_PTR_FORMAT " or %" PMF_PTR_FORMAT " are not raw audio it can convert",
        incaps, outcaps);
    return FALSE;
  }
  // Frames are converted one for one, so a different rate cannot be honoured.
  if (in->rate != out->rate) {
    PMF_DEBUG_OBJECT(trans, "rates differ: %d and %d", in->rate, out->rate);
    return FALSE;
  }
  // The converter and both frame sizes are replaced together, after all checks have passed,
  // because transform uses them as one set.
  PmfAudioConvertPrivate *priv = priv_of(trans);
  priv->converter = std::make_unique<Converter>(*in, *out);
  priv->in_frame_bytes = in->bytes_per_frame();
  priv->out_frame_bytes = out->bytes_per_frame();
  PMF_DEBUG_OBJECT(trans, "converting %d channels to %d, %s", in->channels, out->channels,
                   priv->converter->is_direct() ? "directly" : "through the generic chain");
  return TRUE;
}

PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfAudioConvertPrivate *priv = priv_of(trans);
  // This test also guards the division below, as the frame sizes start at zero and are set along
  // with the converter.
  if (!priv->converter) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // For 16-bit stereo into six 32-bit floats, 4096 bytes are 1024 frames of 4 bytes and need 1024
  // * 24 = 24576 bytes. The product is taken in 64 bits because it may exceed a guint. An empty
  // buffer gives zero frames and passes.
  const guint frames = PMF_BUFFER_SIZE(inbuf) / static_cast<guint>(priv->in_frame_bytes);
  const guint64 needed = static_cast<guint64>(frames) * static_cast<guint>(priv->out_frame_bytes);
  if (PMF_BUFFER_SIZE(inbuf) % static_cast<guint>(priv->in_frame_bytes) != 0 ||
      PMF_BUFFER_SIZE(outbuf) < needed) {
    PMF_ELEMENT_ERROR(trans, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes is not whole frames of %d bytes, or output of %u "
                       "bytes is too small",
                       PMF_BUFFER_SIZE(inbuf), priv->in_frame_bytes, PMF_BUFFER_SIZE(outbuf)));
    return PMF_FLOW_ERROR;
  }
  priv->converter->convert(PMF_BUFFER_DATA(inbuf), PMF_BUFFER_DATA(outbuf), frames);
  // The output may have been larger than needed, so its size is set to what was written. The cast
  // loses nothing, as needed was found to be no more than the old size.
  PMF_BUFFER_SIZE(outbuf) = static_cast<guint>(needed);
  return PMF_FLOW_OK;
}

// The frame sizes keep their old values, which does no harm because transform looks at the
// converter first.
gboolean stop(PmfBaseTransform *trans) noexcept {
  priv_of(trans)->converter.reset();
  return TRUE;
}

// The private data was built by placement new, so its destructor is called by hand to release the
// converter. It must run before the parent's finalize, and the memory itself belongs to the
// instance.
void finalize(GObject *object) noexcept {
  PMF_AUDIO_CONVERT(object)->priv->~PmfAudioConvertPrivate();
  G_OBJECT_CLASS(pmf_audio_convert_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_convert_class_init(PmfAudioConvertClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Both pad templates share these caps: the source template gets an extra reference and the sink
  // template takes the first one, so there is no unref here.
  PmfCaps *caps = pmf_caps_from_string(pmf::audioconvert::template_caps_string());
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_ref(caps)));
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, caps));
  pmf_element_class_set_details_simple(element_class, "Audio converter", "Filter/Converter/Audio",
                                       "Convert audio to different formats",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->fixate_caps = fixate_caps;
  trans_class->get_unit_size = get_unit_size;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->stop = stop;
  // With equal caps on both sides the base class passes buffers through and transform has no work
  // to do.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_audio_convert_init(PmfAudioConvert *self) {
  self->priv = static_cast<PmfAudioConvertPrivate *>(pmf_audio_convert_get_instance_private(self));
  // The instance memory is raw storage, so the constructor has to run here to give the unique_ptr
  // and the sizes their initial values. finalize undoes this.
  new (self->priv) PmfAudioConvertPrivate();
}
