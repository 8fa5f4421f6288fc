// "avimux": AVI over libavformat.
#include "plugins-oskel/pmf/avi/pmfavimux.h"

namespace {

// Makes an AVI muxer out of the libavformat muxer base by supplying data alone: pad templates,
// element details and the container's name. Class init hands all of these over once for the class;
// the instance init adds nothing, so the muxing itself is the base class's work. The caps in the
// templates state which streams the request pads offer to take.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-msvideo"));
// Apart from DV, each format takes 16 to 4096 pixels in both directions; DV is fixed at 720 by 576
// or 480. H.264 must be a byte stream with one access unit per buffer, so a 1920 by 1080 stream in
// another stream-format falls outside these caps although its size fits.
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) { YUY2, I420 }, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]; "
                    "image/jpeg, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]; "
                    "video/x-divx, divxversion = (int) 5, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; "
                    "video/mpeg, mpegversion = (int) { 1, 2, 4 }, "
                    "systemstream = (boolean) false, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; "
                    "video/x-h263, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]; "
                    "video/x-h264, stream-format = (string) byte-stream, "
                    "alignment = (string) au, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ], framerate = (fraction) [ 0, MAX ]; "
                    "video/x-dv, systemstream = (boolean) false, width = (int) 720, "
                    "height = (int) { 576, 480 }, framerate = (fraction) [ 0, MAX ]; "
                    "video/x-vp8, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]"));
// PCM is little-endian, unsigned at 8 bits and signed at 16. Channel limits differ by format: six
// channels fit as AC-3 but not as PCM, which stops at two. A-law and mu-law end at 48000 Hz, the
// others at 96000.
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) 1234, signed = (boolean) false, "
                    "width = (int) 8, depth = (int) 8, rate = (int) [ 1000, 96000 ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/x-raw-int, endianness = (int) 1234, signed = (boolean) true, "
                    "width = (int) 16, depth = (int) 16, rate = (int) [ 1000, 96000 ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], "
                    "rate = (int) [ 1000, 96000 ], channels = (int) [ 1, 2 ]; "
                    "audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw, "
                    "rate = (int) [ 1000, 96000 ], channels = (int) [ 1, 2 ]; "
                    "audio/x-ac3, rate = (int) [ 1000, 96000 ], channels = (int) [ 1, 6 ]; "
                    "audio/x-alaw, rate = (int) [ 1000, 48000 ], channels = (int) [ 1, 2 ]; "
                    "audio/x-mulaw, rate = (int) [ 1000, 48000 ], channels = (int) [ 1, 2 ]"));

}  // namespace

// Generates pmf_avi_mux_get_type and expects pmf_avi_mux_class_init and pmf_avi_mux_init under
// exactly these names.
G_DEFINE_TYPE(PmfAviMux, pmf_avi_mux, PMF_TYPE_AV_MUX)

static void pmf_avi_mux_class_init(PmfAviMuxClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_set_details_simple(element_class, "Avi muxer", "Codec/Muxer",
                                       "Muxes audio and video into an avi stream",
                                       "Plumora developers");
  // Tells the base class which container to write; "avi" is libavformat's short name for its AVI
  // muxer.
  PMF_AV_MUX_CLASS(klass)->format_name = "avi";
}

// Empty, but G_DEFINE_TYPE refers to it, so it has to exist.
static void pmf_avi_mux_init(PmfAviMux *) {}
