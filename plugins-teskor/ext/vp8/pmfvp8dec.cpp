// "vp8dec": the VP8 decoder over libvpx.
#include "plugins-teskor/ext/vp8/pmfvp8dec.h"

#include <pmf/video/video.h>
#include <pmf/video/videoplanes.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "plugins-teskor/ext/vp8/pmfvp8utils.h"

// Turns VP8 packets into I420 pictures with libvpx, driven by a decoder base class through its
// virtual methods. set_format notes frame rate and pixel aspect ratio, handle_buffer opens libvpx
// at the first key frame and decodes each packet, and push_picture copies a picture out once
// update_caps has settled the source caps. A width and height of 0 mean that caps must be set
// again, and discont carries a gap forward to the next picture pushed.
PMF_DEBUG_CATEGORY(pmf_vp8dec_debug);
#define PMF_CAT_DEFAULT pmf_vp8dec_debug

namespace {

PmfStaticPadTemplate sink_factory =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-vp8"));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("I420")));

// The header holds the context as an untyped pointer and so needs no libvpx include; the cast is
// kept in this one place.
vpx_codec_ctx_t *context_of(PmfVP8Dec *dec) {
  return static_cast<vpx_codec_ctx_t *>(dec->decoder);
}

void close_decoder(PmfVP8Dec *dec) {
  // Both stop and finalize come through here, and the null check makes the second pass harmless.
  if (dec->decoder) {
    vpx_codec_destroy(context_of(dec));
    delete context_of(dec);
    dec->decoder = nullptr;
  }
  // Makes the first picture after a restart set caps and send the codec tag again.
  dec->width = dec->height = 0;
  dec->tags_sent = FALSE;
  pmf_decoder_set_output_units(PMF_DECODER(dec), 0, 1, 0);
}

}  // namespace

G_DEFINE_TYPE(PmfVP8Dec, pmf_vp8_dec, PMF_TYPE_DECODER)

namespace {

// Opens the decoder on a key frame of |size| bytes; FALSE (with the error posted) when libvpx
// cannot. Streaming thread.
bool open_decoder(PmfVP8Dec *dec, guint size) {
  vpx_codec_dec_cfg_t cfg{};
  // Asks for a second decoding thread only where there is more than one processor.
  cfg.threads = g_get_num_processors() > 1 ? 2u : 1u;
  // Allocated on the heap because it has to outlive this call; on success dec->decoder owns it
  // until close_decoder.
  auto *context = new vpx_codec_ctx_t{};
  const vpx_codec_err_t status = vpx_codec_dec_init(context, vpx_codec_vp8_dx(), &cfg, 0);
  if (status != VPX_CODEC_OK) {
    // Initialisation failed, so only the memory is released. dec->decoder stays null, and a later
    // key frame would try again.
    delete context;
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, ("Failed to initialize VP8 decoder"),
                      ("%s", pmf_vpx_error_name(status)));
    return false;
  }
  PMF_DEBUG_OBJECT(dec, "decoder opened on a key frame of %u bytes", size);
  dec->decoder = context;
  return true;
}

// Sets the source caps for pictures of |width| x |height| when they changed. Streaming thread.
bool update_caps(PmfVP8Dec *dec, gint width, gint height) {
  // Most pictures repeat the size and stop here. set_format zeroes both fields, so new sink caps
  // get past this test even at an unchanged size.
  if (width == dec->width && height == dec->height)
    return true;
  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, width, height, dec->fps_n,
                                            dec->fps_d, dec->par_n, dec->par_d);
  const gboolean ok = pmf_decoder_set_src_caps(PMF_DECODER(dec), caps);
  pmf_caps_unref(caps);
  // The tag goes out after the caps and before the first picture, once until close_decoder clears
  // the flag.
  if (ok && !dec->tags_sent) {
    // The stream carries no comments: its codec is all there is to tell.
    PmfTagList *tags = pmf_tag_list_new();
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_VIDEO_CODEC, "VP8 video", nullptr);
    pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), PMF_DECODER_SRC_PAD(dec), tags);
    dec->tags_sent = TRUE;
  }
  // The size is stored only on success, so after a refusal the next picture tries the caps again.
  if (ok) {
    dec->width = width;
    dec->height = height;
    // Tells the base class the frame rate and bytes per picture, for example 460800 bytes for 640
    // x 480 in I420.
    pmf_decoder_set_output_units(PMF_DECODER(dec), dec->fps_n, dec->fps_d,
                                 pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, width, height));
  }
  return ok;
}

// Pushes the picture |image| stamped like |in|. Streaming thread.
PmfFlowReturn push_picture(PmfVP8Dec *dec, const vpx_image_t *image, PmfBuffer *in) {
  // The size calculation and plane copy below assume I420, so any other layout has to stop here.
  if (image->fmt != VPX_IMG_FMT_I420) {
    PMF_ELEMENT_ERROR(dec, STREAM, NOT_IMPLEMENTED, (NULL),
                      ("unsupported picture format %d", int(image->fmt)));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // These are the display dimensions; the decoder's storage may be larger because of alignment.
  const gint width = gint(image->d_w), height = gint(image->d_h);
  if (!update_caps(dec, width, height))
    return PMF_FLOW_NOT_NEGOTIATED;
  PmfPad *srcpad = PMF_DECODER_SRC_PAD(dec);
  PmfBuffer *out = nullptr;
  const PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(
      srcpad, PMF_BUFFER_OFFSET_NONE,
      pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, width, height), PMF_PAD_CAPS(srcpad), &out);
  // Passes downstream's own result upstream unchanged; discont stays set for the next picture.
  if (ret != PMF_FLOW_OK)
    return ret;
  // libvpx's rows can be longer than the picture is wide, so each plane is copied with its own
  // stride.
  const guint8 *const planes[] = {image->planes[0], image->planes[1], image->planes[2]};
  const int strides[] = {image->stride[0], image->stride[1], image->stride[2]};
  pmf_video_format_copy_planes(PMF_VIDEO_FORMAT_I420, width, height, planes, strides,
                               PMF_BUFFER_DATA(out));
  PMF_BUFFER_TIMESTAMP(out) = PMF_BUFFER_TIMESTAMP(in);
  PMF_BUFFER_DURATION(out) = PMF_BUFFER_DURATION(in);
  // A packet without a duration gets one frame's worth: at 25/1 that is 40 ms. With an unknown
  // rate of 0/1 the duration stays invalid, which also avoids dividing by zero.
  if (!PMF_BUFFER_DURATION_IS_VALID(in) && dec->fps_n > 0)
    PMF_BUFFER_DURATION(out) = pmf_util_uint64_scale_int(PMF_SECOND, dec->fps_d, dec->fps_n);
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  return pmf_decoder_push(PMF_DECODER(dec), out);
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfDecoder *base, PmfBuffer *in) noexcept {
  auto *dec = PMF_VP8_DEC(base);
  const guint8 *data = PMF_BUFFER_DATA(in);
  const guint size = PMF_BUFFER_SIZE(in);
  // Kept on the element because this packet may yield no picture; the mark then waits for the next
  // one that goes out.
  if (PMF_BUFFER_IS_DISCONT(in))
    dec->discont = TRUE;

  if (!dec->decoder) {
    vpx_codec_stream_info_t info{};
    // libvpx checks this size to tell which layout of the struct the caller uses, and rejects the
    // call if it is unset.
    info.sz = sizeof info;
    const vpx_codec_err_t status =
        vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), data, size, &info);
    // Decoding cannot begin on a frame that refers to earlier ones. Such packets are dropped with
    // an OK result, so upstream keeps sending until a key frame arrives.
    if (status != VPX_CODEC_OK || !info.is_kf) {
      PMF_DEBUG_OBJECT(dec, "waiting for a key frame (%s)", pmf_vpx_error_name(status));
      pmf_buffer_unref(in);
      return PMF_FLOW_OK;
    }
    if (!open_decoder(dec, size)) {
      pmf_buffer_unref(in);
      return PMF_FLOW_ERROR;
    }
  }

  const vpx_codec_err_t status = vpx_codec_decode(context_of(dec), data, size, nullptr, 0);
  if (status != VPX_CODEC_OK) {
    pmf_buffer_unref(in);
    // The refused frame leaves a gap, so the next picture is marked as discontinuous.
    dec->discont = TRUE;
    return PMF_DECODER_ERROR(dec, ("Failed to decode frame"), ("%s", pmf_vpx_error_name(status)));
  }
  // A good frame ends the run of errors, so failures only add up when they follow one another.
  pmf_decode_error_run_reset(&base->errors);

  PmfFlowReturn ret = PMF_FLOW_OK;
  // libvpx requires a null iterator to begin the walk over the frames of this packet.
  vpx_codec_iter_t iter = nullptr;
  // A frame that is not shown (an alternate reference) yields no picture.
  while (const vpx_image_t *image = vpx_codec_get_frame(context_of(dec), &iter)) {
    // After a failed push the loop still walks the remaining frames but pushes none, and the first
    // failure is what gets returned.
    if (ret == PMF_FLOW_OK)
      ret = push_picture(dec, image, in);
  }
  // Released only after the loop, as push_picture reads the packet's timestamp and duration.
  pmf_buffer_unref(in);
  return ret;
}

// Streaming thread.
gboolean set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_VP8_DEC(base);
  if (!pmf_video_parse_caps_framerate(caps, &dec->fps_n, &dec->fps_d)) {
    // 0/1 stands for an unknown rate; push_picture tests the numerator before it derives a
    // duration.
    dec->fps_n = 0;
    dec->fps_d = 1;
  }
  if (!pmf_video_parse_caps_pixel_aspect_ratio(caps, &dec->par_n, &dec->par_d))
    dec->par_n = dec->par_d = 1;
  // New caps downstream with the next picture.
  dec->width = dec->height = 0;
  return TRUE;
}

// Streaming thread: the end of a flush.
void flush(PmfDecoder *base) noexcept {
  // The libvpx context stays open across the flush; only the mark for the next picture is set.
  PMF_VP8_DEC(base)->discont = TRUE;
}

// Application thread, before the pads activate.
gboolean start(PmfDecoder *base) noexcept {
  PMF_VP8_DEC(base)->discont = TRUE;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean stop(PmfDecoder *base) noexcept {
  close_decoder(PMF_VP8_DEC(base));
  return TRUE;
}

void pmf_vp8_dec_finalize(GObject *object) {
  // Covers an element destroyed without stop. It has to precede the parent's finalize, because
  // close_decoder still calls into the base class.
  close_decoder(PMF_VP8_DEC(object));
  G_OBJECT_CLASS(pmf_vp8_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vp8_dec_class_init(PmfVP8DecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_vp8_dec_finalize;
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->start = start;
  decoder_class->stop = stop;
  decoder_class->set_format = set_format;
  decoder_class->handle_buffer = handle_buffer;
  decoder_class->flush = flush;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "On2 VP8 Decoder", "Codec/Decoder/Video",
                                       "Decode VP8 video streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_vp8_dec_init(PmfVP8Dec *dec) {
  // The same fallbacks as in set_format, so the denominators are valid before any caps arrive. The
  // fields not set here start as zero from GObject, which means no decoder and no caps.
  dec->fps_n = 0;
  dec->fps_d = 1;
  dec->par_n = dec->par_d = 1;
  dec->discont = TRUE;
}
