// "ttadec": the TTA frame decoder element. Each input buffer is one whole frame, decoded on
// its own into one output buffer of the same time and duration.
#include "plugins-teskor/pmf/tta/pmfttadec.h"

#include <cmath>

#include "plugins-teskor/pmf/tta/ttadecoder.h"
#include "plugins-teskor/pmf/tta/ttaformat.h"

// Turns compressed TTA frames into PCM buffers, one for one. The caps function derives the output
// caps and stores rate, channels, sample bytes and whole-frame length; the chain function then
// sizes each output from the input's duration and hands both buffers to the frame decoder. No
// decoder state is kept in the element between buffers, so a seek upstream needs no reset here. A
// frame_length of 0 marks that caps have not been accepted, and data is refused until they are.
PMF_DEBUG_CATEGORY(pmf_tta_dec_debug);
#define PMF_CAT_DEFAULT pmf_tta_dec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-tta, width = (int) { 8, 16, 24 }, channels = (int) { 1, 2 }, "
                    "rate = (int) [ 8000, 96000 ]"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, width = (int) { 8, 16, 24 }, depth = (int) { 8, 16, 24 }, "
                    "channels = (int) { 1, 2 }, rate = (int) [ 8000, 96000 ], "
                    "endianness = (int) BYTE_ORDER, signed = (boolean) true"));

}  // namespace

G_DEFINE_TYPE(PmfTtaDec, pmf_tta_dec, PMF_TYPE_ELEMENT)

namespace {

// Streaming thread.
gboolean pmf_tta_dec_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfTtaDec *dec = PMF_TTA_DEC(PMF_PAD_PARENT(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0, width = 0;
  if (!pmf_structure_get_int(s, "rate", &rate) ||
      !pmf_structure_get_int(s, "channels", &channels) ||
      !pmf_structure_get_int(s, "width", &width))
    return FALSE;
  PmfCaps *out = pmf_caps_new_simple("audio/x-raw-int", "rate", G_TYPE_INT, rate, "channels",
                                     G_TYPE_INT, channels, "depth", G_TYPE_INT, width, "width",
                                     G_TYPE_INT, width, "endianness", G_TYPE_INT, G_LITTLE_ENDIAN,
                                     "signed", G_TYPE_BOOLEAN, TRUE, NULL);
  // The source pad has to accept the derived caps before any field changes, so a refusal leaves
  // the previous settings whole. Depth equals width because samples are packed, 24-bit ones in
  // three bytes.
  const gboolean accepted = pmf_pad_set_caps(dec->srcpad, out);
  pmf_caps_unref(out);
  if (!accepted)
    return FALSE;
  dec->samplerate = guint32(rate);
  dec->channels = guint(channels);
  dec->bytes = guint(width) / 8;
  // Being non-zero from here on, this is also what lets the chain function accept data.
  dec->frame_length = pmf::tta::frame_length(dec->samplerate);
  return TRUE;
}

// Samples per channel of |buffer|'s frame: from its duration, at most a whole frame.
gint64 frame_samples(const PmfTtaDec *dec, PmfBuffer *buffer) {
  if (!PMF_BUFFER_DURATION_IS_VALID(buffer))
    return dec->frame_length;
  // Rounds up because durations are cut to whole nanoseconds. At 44100 Hz, 1000 samples last
  // 22675736 ns after cutting, which gives 999.99996 back; rounding down would lose the last
  // sample.
  const double samples =
      std::ceil(double(guint64(dec->samplerate) * PMF_BUFFER_DURATION(buffer)) / 1e9);
  // The cap keeps a wrong or overlong duration from enlarging the output beyond one whole frame.
  return samples < double(dec->frame_length) ? gint64(samples) : dec->frame_length;
}

// Streaming thread.
PmfFlowReturn pmf_tta_dec_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTtaDec *dec = PMF_TTA_DEC(PMF_PAD_PARENT(pad));
  // The chain function owns the input, so it is released on this early exit too.
  if (dec->frame_length == 0) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const gint64 samples = frame_samples(dec, buffer);
  // Samples count per channel: 1000 samples of 16-bit stereo take 1000 * 2 * 2 = 4000 bytes.
  const guint size = guint(samples) * dec->channels * dec->bytes;
  PmfBuffer *out = pmf_buffer_new_and_alloc(size);
  const std::size_t decoded =
      pmf::tta::decode_frame(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), dec->channels,
                             dec->bytes, std::size_t(samples), PMF_BUFFER_DATA(out));
  // A damaged or cut frame is only a warning: the buffer goes out at its full size, so later
  // frames keep their place in time.
  if (decoded < std::size_t(samples)) {
    PMF_ELEMENT_WARNING(dec, STREAM, DECODE, (NULL),
                        ("frame at %" PMF_TIME_FORMAT " ended after %" G_GSIZE_FORMAT
                         " of %" G_GINT64_FORMAT " samples; the rest is silence",
                         PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)), decoded, samples));
  }
  PMF_BUFFER_TIMESTAMP(out) = PMF_BUFFER_TIMESTAMP(buffer);
  PMF_BUFFER_DURATION(out) = PMF_BUFFER_DURATION(buffer);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(dec->srcpad));
  // Released only now, after its timestamp and duration have been copied. The push takes over the
  // output buffer, so that one is not released here.
  pmf_buffer_unref(buffer);
  return pmf_pad_push(dec->srcpad, out);
}

}  // namespace

static void pmf_tta_dec_class_init(PmfTtaDecClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "TTA audio decoder", "Codec/Decoder/Audio",
                                       "Decode TTA audio data", "Plumora developers");
}

static void pmf_tta_dec_init(PmfTtaDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(dec->sinkpad, pmf_tta_dec_setcaps);
  pmf_pad_set_chain_function(dec->sinkpad, pmf_tta_dec_chain);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The output format follows from the input caps alone, so the pad keeps what the caps function
  // set and does not negotiate by itself.
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
  dec->samplerate = 0;
  dec->channels = 0;
  dec->bytes = 0;
  dec->frame_length = 0;
}

gboolean pmf_tta_dec_plugin_init(PmfPlugin *plugin) {
  PMF_DEBUG_CATEGORY_INIT(pmf_tta_dec_debug, "ttadec", 0, "tta decoder");
  return pmf_element_register(plugin, "ttadec", PMF_RANK_NONE, PMF_TYPE_TTA_DEC);
}
