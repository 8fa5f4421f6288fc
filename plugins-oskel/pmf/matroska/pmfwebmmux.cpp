// "webmmux": the Matroska muxer fixed to WebM.
#include "plugins-oskel/pmf/matroska/pmfwebmmux.h"

namespace {

// Derives a muxer type from the Matroska one, replacing its pad templates and element details and
// setting two strings on each new instance; the muxing code is inherited. Video (VP8, 16 to 4096
// pixels a side) and Vorbis audio come in on request pads, and one permanent source pad carries
// the result.
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/x-vp8, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("audio/x-vorbis, channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/webm"));

}  // namespace

G_DEFINE_TYPE(PmfWebMMux, pmf_webm_mux, PMF_TYPE_MATROSKA_MUX)

static void pmf_webm_mux_class_init(PmfWebMMuxClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "WebM muxer", "Codec/Muxer",
                                       "Muxes video and audio streams into a WebM stream",
                                       "Plumora developers");
}

static void pmf_webm_mux_init(PmfWebMMux *mux) {
  // GObject runs instance inits from base to derived, so the Matroska muxer's own init is already
  // done and these values replace whatever it stored.
  PMF_MATROSKA_MUX(mux)->doctype = "webm";
  PMF_AV_MUX(mux)->format_name = "webm";
}
