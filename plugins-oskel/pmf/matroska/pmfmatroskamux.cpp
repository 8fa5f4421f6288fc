// "matroskamux": the Matroska muxer type (details, pads, document type), not built.
#include "plugins-oskel/pmf/matroska/pmfmatroskamux.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("video/x-matroska"));
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) false, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; "
                    "video/x-h264, stream-format = (string) avc, alignment = (string) au, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; "
                    "video/x-theora; video/x-dirac, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; video/x-vp8, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; image/jpeg, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; video/x-raw-yuv, "
                    "format = (fourcc) { YUY2, I420, YV12, UYVY, AYUV }, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], "
                    "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/mpeg, mpegversion = (int) { 2, 4 }, stream-format = (string) raw, "
                    "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/x-ac3, channels = (int) [ 1, 6 ], rate = (int) [ 1, MAX ]; "
                    "audio/x-vorbis, channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/x-flac, channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/x-raw-int, width = (int) { 8, 16, 24, 32 }, "
                    "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/x-raw-float, width = (int) [ 32, 64 ], "
                    "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]"));
PmfStaticPadTemplate subtitle_template =
    PMF_STATIC_PAD_TEMPLATE("subtitle_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
                            PMF_STATIC_CAPS("subtitle/x-kate; text/plain; application/x-ssa"));

}  // namespace

// Registered by hand: the instance set-up needs the class of the instance being made (a
// subclass's, for its own source template), which GLib gives only as an argument.
namespace {

gpointer parent_class = nullptr;

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY)
    return pmf_unbuilt_element_refuse_start(element);
  return PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = g_type_class_peek_parent(g_class);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_add_static_pad_template(element_class, &subtitle_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Matroska muxer", "Codec/Muxer",
                                       "Muxes video/audio/subtitle streams into a matroska stream",
                                       "Plumora developers");
}

// The source pad comes from the template of the class being made, a subclass's where it has
// its own.
void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfMatroskaMux *mux = reinterpret_cast<PmfMatroskaMux *>(instance);
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), "src");
  mux->srcpad = pmf_pad_new_from_template(templ, "src");
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->srcpad);
  mux->doctype = "matroska";
}

}  // namespace

GType pmf_matroska_mux_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(PmfMatroskaMuxClass), nullptr, nullptr,       class_init, nullptr, nullptr,
        sizeof(PmfMatroskaMux),      0,       instance_init, nullptr};
    g_once_init_leave(
        &type, g_type_register_static(PMF_TYPE_ELEMENT, "PmfMatroskaMux", &info, GTypeFlags(0)));
  }
  return GType(type);
}
