// "aiffmux": AIFF over libavformat.
#include "plugins-teskor/pmf/aiff/pmfaiffmux.h"

namespace {

// Defines a thin subclass of the libavformat muxer base: the class supplies the pad templates and
// the format name, and each instance creates its single sink pad at once. The muxing itself is
// left to the base class.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-aiff"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) 4321, signed = (boolean) true, "
                    "width = (int) { 8, 16, 24, 32 }, depth = (int) { 8, 16, 24, 32 }, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]"));

}  // namespace

G_DEFINE_TYPE(PmfAiffMux, pmf_aiff_mux, PMF_TYPE_AV_MUX)

static void pmf_aiff_mux_class_init(PmfAiffMuxClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // The instance initialiser looks up "sink" by name, so the templates have to be in the class
  // before the first instance exists.
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "AIFF audio muxer", "Muxer/Audio",
                                       "Multiplex raw audio into AIFF", "Plumora developers");
  PMF_AV_MUX_CLASS(klass)->format_name = "aiff";
}

static void pmf_aiff_mux_init(PmfAiffMux *self) {
  PmfElement *element = PMF_ELEMENT(self);
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(element), "sink");
  // The template says the pad is always there, so nobody will request it; the instance therefore
  // calls the request function itself while it is being made.
  PMF_ELEMENT_GET_CLASS(element)->request_new_pad(element, templ, nullptr);
}
