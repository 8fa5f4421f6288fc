#include "plugins-brivet/pmf/mpegaudioparse/pmfxingmux.h"

namespace {

struct PmfXingMux {
  PmfElement element;
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct PmfXingMuxClass {
  PmfElementClass parent_class;
};

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]"));

}  // namespace

G_DEFINE_TYPE(PmfXingMux, pmf_xing_mux, PMF_TYPE_ELEMENT)

namespace {

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfXingMux *mux =
      G_TYPE_CHECK_INSTANCE_CAST(PMF_PAD_PARENT(pad), pmf_xing_mux_get_type(), PmfXingMux);
  return pmf_pad_push(mux->srcpad, buffer);
}

PmfPad *make_pad(PmfStaticPadTemplate *templ, const gchar *name) {
  PmfPad *pad = pmf_pad_new_from_static_template(templ, name);
  pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(pad, pmf_pad_proxy_setcaps);
  return pad;
}

}  // namespace

static void pmf_xing_mux_class_init(PmfXingMuxClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "MP3 Xing muxer", "Formatter/Metadata",
      "Passes MP3 frames through unchanged; writes no Xing header yet", "Plumora developers");
}

static void pmf_xing_mux_init(PmfXingMux *mux) {
  mux->sinkpad = make_pad(&sink_template, "sink");
  pmf_pad_set_chain_function(mux->sinkpad, chain);
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->sinkpad);
  mux->srcpad = make_pad(&src_template, "src");
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->srcpad);
}
