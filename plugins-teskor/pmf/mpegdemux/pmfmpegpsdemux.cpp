// "mpegpsdemux": real details and templates, no processing; see mpegdemux.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"

#include <initializer_list>

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2 }, systemstream = (boolean) true"));
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) false; "
                    "video/x-h264"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 1, 4 }; audio/x-private1-lpcm; "
                    "audio/x-private1-ac3; audio/x-private1-dts; audio/ac3"));
PmfStaticPadTemplate private_template =
    PMF_STATIC_PAD_TEMPLATE("private_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

PmfElementClass *parent_class = nullptr;

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    PMF_ELEMENT_ERROR(element, CORE, NOT_IMPLEMENTED,
                      ("The mpegpsdemux element is not built: use mpegdemux for program streams."),
                      (nullptr));
    return PMF_STATE_CHANGE_FAILURE;
  }
  return parent_class->change_state(element, transition);
}

}  // namespace

G_DEFINE_TYPE(PmfMpegPSDemux, pmf_mpegps_demux, PMF_TYPE_ELEMENT)

static void pmf_mpegps_demux_class_init(PmfMpegPSDemuxClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(pmf_mpegps_demux_parent_class);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  for (PmfStaticPadTemplate *t :
       {&sink_template, &video_template, &audio_template, &private_template})
    pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(t));
  pmf_element_class_set_details_simple(element_class, "The Qorvane MPEG Program Stream Demuxer",
                                       "Codec/Demuxer", "Demultiplexes MPEG Program Streams",
                                       "Plumora developers");
}

static void pmf_mpegps_demux_init(PmfMpegPSDemux *demux) {
  pmf_element_add_pad(PMF_ELEMENT(demux), pmf_pad_new_from_static_template(&sink_template, "sink"));
}

namespace pmf::mpegdemux {

gboolean pmf_qorps_demux_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "mpegpsdemux", PMF_RANK_NONE, PMF_TYPE_MPEGPS_DEMUX);
}

}  // namespace pmf::mpegdemux
