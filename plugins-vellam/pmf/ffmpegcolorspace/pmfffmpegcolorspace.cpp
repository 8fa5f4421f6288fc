// "ffmpegcolorspace": the element around the colour-space converter, describing each side of
// a conversion in the module's codec context.

#include "plugins-vellam/pmf/ffmpegcolorspace/pmfffmpegcolorspace.h"

#include <pmf/colorspace/colorspace.h>
#include <pmf/colorspace/cspcaps.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"
#include "plugins-vellam/pmf/ffmpegcolorspace/pixfmt.h"

// Converts video frames with a converter that is rebuilt whenever caps are set. set_caps has the
// colorspace library configure the pair, keeps the resulting converter in the private data and
// describes both sides in the codec contexts; transform then runs that converter on the frame
// data. The contexts serve the debug message here, and the conversion itself does not read them. A
// null converter marks the element as not negotiated, and transform refuses frames in that state.
// The contexts live as long as the element, the converter until the next set_caps or finalize.
PMF_DEBUG_CATEGORY(pmf_ffmpegcolorspace_debug);
#define PMF_CAT_DEFAULT pmf_ffmpegcolorspace_debug

namespace {

using pmf::ffmpegcolorspace::AVCodecContext;

}  // namespace

// Set by set_caps, read by the streaming thread: caps never change while a frame is
// converted.
struct _PmfFFMpegCspPrivate {
  AVCodecContext *from_context = nullptr;  // owned; the input side
  AVCodecContext *to_context = nullptr;    // owned; the output side
  ColorspaceConvert *convert = nullptr;    // owned; none without accepted caps
};

// Has to follow the private struct, whose size the macro needs.
G_DEFINE_TYPE_WITH_PRIVATE(PmfFFMpegCsp, pmf_ffmpegcsp, PMF_TYPE_VIDEO_FILTER)

namespace {

namespace av = pmf::ffmpegcolorspace;

void free_converter(PmfFFMpegCspPrivate *priv) {
  if (priv->convert)
    colorspace_convert_free(priv->convert);
  // Cleared so that a repeated call, as from finalize after refused caps, does not free the
  // converter twice.
  priv->convert = nullptr;
}

// Describes one side of a conversion in |context|.
void describe(AVCodecContext *context, const pmf::colorspace::Side &side, const PmfCaps *caps) {
  // Resets the fields not set below, such as the palette and the audio fields, so nothing is left
  // over from earlier caps.
  av::avcodec_get_context_defaults(context);
  context->width = side.width;
  context->height = side.height;
  context->frame_rate = side.fps_n;
  context->frame_rate_base = side.fps_d;
  // The colour matrix is read from the caps because it selects the JPEG-range variant: I420 with
  // "jpeg" becomes PIX_FMT_YUVJ420P.
  context->pix_fmt = av::pix_fmt_of(side.format, pmf_video_parse_caps_color_matrix(caps));
}

PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps) noexcept {
  // Both pads have the template's caps.
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(PMF_BASE_TRANSFORM_SRC_PAD(trans));
  PmfCaps *result = pmf::colorspace::transform_caps(caps, templ);
  PMF_DEBUG_OBJECT(trans, "transformed %P into %P", caps, result);
  return result;
}

// Any thread that negotiates, never while a frame is converted.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfFFMpegCspPrivate *priv = PMF_FFMPEGCSP(trans)->priv;
  // The old converter goes first, so after a refused change there is none, rather than one for the
  // previous caps.
  free_converter(priv);
  pmf::colorspace::Setup setup;
  const char *error = pmf::colorspace::configure(incaps, outcaps, setup);
  // Stored before the error is looked at, so that free_converter also releases whatever configure
  // left in `setup` on failure.
  priv->convert = setup.convert;
  if (error) {
    PMF_ERROR_OBJECT(trans, "%s (%P to %P)", error, incaps, outcaps);
    free_converter(priv);
    return FALSE;
  }
  // Reached for an accepted pair; after a refusal the contexts still describe the pair accepted
  // before.
  describe(priv->from_context, setup.in, incaps);
  describe(priv->to_context, setup.out, outcaps);
  PMF_DEBUG_OBJECT(trans, "reconfigured %d -> %d", priv->from_context->pix_fmt,
                   priv->to_context->pix_fmt);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfFFMpegCspPrivate *priv = PMF_FFMPEGCSP(trans)->priv;
  if (!priv->convert) {
    PMF_ELEMENT_ERROR(trans, CORE, NOT_IMPLEMENTED, (nullptr),
                      ("attempting to convert colorspaces between unknown formats"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The destination comes before the source. No sizes are passed, so both buffers must fit the
  // caps last set.
  colorspace_convert_convert(priv->convert, PMF_BUFFER_DATA(outbuf), PMF_BUFFER_DATA(inbuf));
  return PMF_FLOW_OK;
}

void finalize(GObject *object) noexcept {
  PmfFFMpegCspPrivate *priv = PMF_FFMPEGCSP(object)->priv;
  free_converter(priv);
  av::av_freep(&priv->from_context);
  av::av_freep(&priv->to_context);
  // Ends the object that placement new began in the init function; its memory belongs to the
  // instance, so it is not deleted here, and the parent's finalize has to come last.
  priv->~PmfFFMpegCspPrivate();
  G_OBJECT_CLASS(pmf_ffmpegcsp_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ffmpegcsp_class_init(PmfFFMpegCspClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  pmf::colorspace::intern_names();
  gobject_class->finalize = finalize;

  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, av::template_caps()));
  // Both templates are built from the same table, which is what lets transform_caps ignore the
  // direction and consult the source pad's template alone.
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, av::template_caps()));
  pmf_element_class_set_details_simple(
      element_class, "FFMPEG Colorspace converter", "Filter/Converter/Video",
      "Converts video from one colorspace to another", "Plumora developers <dev@plumora.invalid>");

  trans_class->transform_caps = transform_caps;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_ffmpegcsp_init(PmfFFMpegCsp *self) {
  auto *priv = static_cast<PmfFFMpegCspPrivate *>(pmf_ffmpegcsp_get_instance_private(self));
  // The placement new runs the member initialisers in the memory GObject has set aside for the
  // private data.
  self->priv = new (priv) PmfFFMpegCspPrivate();
  priv->from_context = av::avcodec_alloc_context();
  priv->to_context = av::avcodec_alloc_context();
}
