// "alawenc": 16-bit linear audio into G.711 A-law codes.
#include "plugins-oskel/pmf/law/pmfalawenc.h"

#include "plugins-oskel/pmf/law/g711.h"

namespace {

// Sets up the A-law encoder by filling in the class fields that the base class reads: linear audio
// is declared on the sink pad, codes on the source pad, and the conversion goes into the encode
// slot. Instances add no state of their own.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_LAW_LINEAR_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_LAW_CODED_CAPS("audio/x-alaw")));

}  // namespace

G_DEFINE_TYPE(PmfALawEnc, pmf_alaw_enc, PMF_TYPE_LAW_CODEC)

static void pmf_alaw_enc_class_init(PmfALawEncClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "A Law audio encoder", "Codec/Encoder/Audio",
                                       "Convert 16bit PCM to 8bit A law",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfLawCodecClass *codec_class = PMF_LAW_CODEC_CLASS(klass);
  // The base builds the coded side's caps from this name, so it must match the media type in
  // src_template, or their intersection is empty.
  codec_class->coded_media = "audio/x-alaw";
  // A non-null encode makes the base halve sizes: 320 bytes in, 160 codes out.
  codec_class->encode = pmf::law::alaw_encode;
}

static void pmf_alaw_enc_init(PmfALawEnc *) {}
