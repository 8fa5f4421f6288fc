// "alawdec": G.711 A-law codes into 16-bit linear audio.
#include "plugins-oskel/pmf/law/pmfalawdec.h"

#include "plugins-oskel/pmf/law/g711.h"

namespace {

// Sets up the A-law decoder as a thin subclass: class set-up supplies the pad templates, the coded
// media type and the conversion, and the base class builds the pads and runs the buffers from
// them. The base finds the templates by the names "sink" and "src", so those strings must stay.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_LAW_CODED_CAPS("audio/x-alaw")));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_LAW_LINEAR_CAPS));

}  // namespace

G_DEFINE_TYPE(PmfALawDec, pmf_alaw_dec, PMF_TYPE_LAW_CODEC)

static void pmf_alaw_dec_class_init(PmfALawDecClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "A Law audio decoder", "Codec/Decoder/Audio",
                                       "Convert 8bit A law to 16bit PCM",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfLawCodecClass *codec_class = PMF_LAW_CODEC_CLASS(klass);
  codec_class->coded_media = "audio/x-alaw";
  // encode stays null, which is how the base knows a decoder: 160 codes then give a 320-byte
  // buffer.
  codec_class->decode = pmf::law::alaw_decode;
}

// Nothing to do here: the base creates the pads in constructed.
static void pmf_alaw_dec_init(PmfALawDec *) {}
