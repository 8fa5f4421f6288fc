// "mulawenc": 16-bit linear audio into G.711 mu-law codes.
#include "plugins-oskel/pmf/law/pmfmulawenc.h"

#include "plugins-oskel/pmf/law/g711.h"

namespace {

// Sets up the mu-law encoder on top of the shared codec base, which does the negotiation and
// buffer handling. Class set-up runs once for the type and leaves behind the templates, media type
// and conversion that the base looks up through the instance's class.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_LAW_LINEAR_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_LAW_CODED_CAPS("audio/x-mulaw")));

}  // namespace

G_DEFINE_TYPE(PmfMuLawEnc, pmf_mu_law_enc, PMF_TYPE_LAW_CODEC)

static void pmf_mu_law_enc_class_init(PmfMuLawEncClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Mu Law audio encoder", "Codec/Encoder/Audio",
                                       "Convert 16bit PCM to 8bit mu law",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfLawCodecClass *codec_class = PMF_LAW_CODEC_CLASS(klass);
  // Must be the same media type as in src_template, since getcaps intersects caps of this name
  // with the template.
  codec_class->coded_media = "audio/x-mulaw";
  // Setting encode alone also tells the base that the source pad is the one carrying codes.
  codec_class->encode = pmf::law::mulaw_encode;
}

static void pmf_mu_law_enc_init(PmfMuLawEnc *) {}
