// "matroskamux": the Matroska muxer over libavformat, with its document type.
#include "plugins-oskel/pmf/matroska/pmfmatroskamux.h"

namespace {

// The output pad exists from the start, while the sink templates below are request pads: one is
// asked for per stream to mux, and its number replaces the %d in the name.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("video/x-matroska"));
// Semicolons separate alternatives, and a stream has to fit one of them whole. H.264 is accepted
// only as avc in whole access units, the length-prefixed form that Matroska stores, so a
// byte-stream source needs a parser in front to convert it.
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) false, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; "
                    "video/x-h264, stream-format = (string) avc, alignment = (string) au, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; "
                    "video/x-h265, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]; "
                    "video/x-theora; video/x-dirac, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; video/x-vp8, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; video/x-vp9, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; image/jpeg, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ]; video/x-raw-yuv, "
                    "format = (fourcc) { YUY2, I420, YV12, UYVY, AYUV }, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ]"));
// AAC is accepted only as raw frames, without ADTS or ADIF headers, since Matroska keeps the
// decoder configuration apart from the frames.
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], "
                    "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/mpeg, mpegversion = (int) { 2, 4 }, stream-format = (string) raw, "
                    "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]; "
                    "audio/x-ac3, channels = (int) [ 1, 6 ], rate = (int) [ 1, MAX ]; "
                    "audio/x-eac3, channels = (int) [ 1, 8 ], rate = (int) [ 1, MAX ]; "
                    "audio/x-opus, channels = (int) [ 1, 255 ], rate = (int) [ 1, MAX ]; "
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

// The type adds no muxing code of its own: it derives from the libavformat muxer base and supplies
// the pad templates and the format's name.
G_DEFINE_TYPE(PmfMatroskaMux, pmf_matroska_mux, PMF_TYPE_AV_MUX)

static void pmf_matroska_mux_class_init(PmfMatroskaMuxClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_add_static_pad_template(element_class, &subtitle_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Matroska muxer", "Codec/Muxer",
                                       "Muxes video/audio/subtitle streams into a matroska stream",
                                       "Plumora developers");
  // The class holds a format name besides the one each instance gets in pmf_matroska_mux_init;
  // changing one does not change the other.
  PMF_AV_MUX_CLASS(klass)->format_name = "matroska";
  // Video with B-frames is stored in decode order, where presentation times jump back and forth
  // but decode times keep rising.
  PMF_AV_MUX_CLASS(klass)->interleaves_by_decode_time = TRUE;
}

// The document type names libavformat's muxer: "webm" writes WebM.
static void pmf_matroska_mux_init(PmfMatroskaMux *mux) {
  // GObject runs a parent's instance set-up before the subclass's, so a subclass can replace this
  // value in its own. The string is a literal: it is not owned and must not be freed.
  mux->doctype = "matroska";
  // This copies the pointer as it is now, so a subclass that sets another |doctype| later has to
  // set |format_name| again too.
  PMF_AV_MUX(mux)->format_name = mux->doctype;
}
