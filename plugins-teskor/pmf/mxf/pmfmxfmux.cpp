// "mxfmux": MXF over libavformat.
#include "plugins-teskor/pmf/mxf/pmfmxfmux.h"

#include "plugins-teskor/pmf/mxf/mxfessence.h"

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/mxf"));
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) 2, systemstream = (boolean) false, "
                    "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]; "
                    "video/x-dv, systemstream = (boolean) false, width = (int) 720, "
                    "height = (int) { 576, 480 }, framerate = (fraction) [ 0, MAX ]; "
                    "image/x-jpc, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], "
                    "framerate = (fraction) [ 0, MAX ]"));
// libavformat's MXF writer takes PCM at 48 kHz only.
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("audio/x-raw-int, width = (int) { 16, 24 }, depth = (int) { 16, 24 }, "
                    "endianness = (int) 1234, signed = (boolean) true, rate = (int) 48000, "
                    "channels = (int) [ 1, 8 ]"));

// Streaming thread, before the header: MXF cannot be written without seeking back.
gboolean configure(PmfAVMux *mux, AVDictionary **, gboolean seekable) noexcept {
  if (!seekable)
    PMF_ELEMENT_WARNING(mux, STREAM, MUX, (nullptr),
                        ("MXF needs a downstream that seeks; the header partition stays open"));
  return FALSE;
}

// The writers of picture and sound essence. libavformat writes the descriptors and track
// numbers, so a writer gives only its sink-pad template and its track's data definition, the
// essence track label whose thirteenth byte tells the kind (1 picture, 2 sound).
MXFEssenceElementWriter essence_writer(guint8 kind) {
  MXFEssenceElementWriter writer = {};
  writer.data_definition = {
      {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, kind}};
  return writer;
}

MXFEssenceElementWriter video_writer = essence_writer(0x01);
MXFEssenceElementWriter audio_writer = essence_writer(0x02);

}  // namespace

void pmf_mxf_mux_register_writers(void) {
  video_writer.pad_template = pmf_static_pad_template_get(&video_template);
  mxf_essence_element_writer_register(&video_writer);
  audio_writer.pad_template = pmf_static_pad_template_get(&audio_template);
  mxf_essence_element_writer_register(&audio_writer);
}

G_DEFINE_TYPE(PmfMXFMux, pmf_mxf_mux, PMF_TYPE_AV_MUX)

static void pmf_mxf_mux_class_init(PmfMXFMuxClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  // The sink pads are those of the registered writers; the class keeps their templates.
  const PmfPadTemplate **writers = mxf_essence_element_writer_get_pad_templates();
  for (; writers && *writers; ++writers)
    pmf_element_class_add_pad_template(element_class, const_cast<PmfPadTemplate *>(*writers));
  pmf_element_class_set_details_simple(element_class, "MXF muxer", "Codec/Muxer",
                                       "Muxes video/audio streams into a MXF stream",
                                       "Plumora developers");
  PmfAVMuxClass *mux_class = PMF_AV_MUX_CLASS(klass);
  mux_class->format_name = "mxf";
  mux_class->configure = configure;
}

static void pmf_mxf_mux_init(PmfMXFMux *) {}
