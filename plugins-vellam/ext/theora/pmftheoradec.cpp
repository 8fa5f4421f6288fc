// "theoradec": the Theora decoder over libtheora.
#include "plugins-vellam/ext/theora/pmftheoradec.h"

#include <pmf/base/pmfstreamheader.h>
#include <pmf/tag/vorbiscomment.h>
#include <pmf/video/video.h>
#include <pmf/video/videoplanes.h>

#include <utility>

// Turns Theora packets, one a buffer, into cropped raw pictures. The top bit of a packet's first
// byte sends it to take_header or decode_picture; headers may also come earlier, from the sink
// caps. The third header opens libtheora's decoder and sets the source caps that decode_picture
// allocates with, and a non-null dec->decoder marks that point. The discont flag collects gaps
// from flushes, input and refused packets until a picture carries it out. Stopping drops the
// stream's state, so the next run begins with three headers again.
PMF_DEBUG_CATEGORY(pmf_theoradec_debug);
#define PMF_CAT_DEFAULT pmf_theoradec_debug

namespace {

// The identification of a comment header packet: the byte 0x81 and "theora".
constexpr guint8 kCommentId[] = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("video/x-theora"));
// take_header maps the stream's pixel format to one of these three; a format added to its switch
// has to be listed here too.
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("{ I420, Y42B, Y444 }")));

enum { PROP_0, PROP_MAX_PIXELS };

constexpr gint kDefaultMaxPixels = 8192 * 8192;

// Puts the element back to waiting for a first header. It runs on stop and again on finalize, so
// each pointer is nulled once freed, and info and comment are initialised anew, ready for the next
// header or another clear.
void clear_decoder(PmfTheoraDec *dec) {
  if (dec->decoder) {
    th_decode_free(dec->decoder);
    dec->decoder = nullptr;
  }
  // libtheora accepts a null setup here, as when no setup header came. The setup is kept past
  // th_decode_alloc and freed at this point.
  th_setup_free(dec->setup);
  dec->setup = nullptr;
  th_comment_clear(&dec->comment);
  th_info_clear(&dec->info);
  th_info_init(&dec->info);
  th_comment_init(&dec->comment);
  dec->headers = 0;
  if (dec->tags) {
    pmf_tag_list_free(dec->tags);
    dec->tags = nullptr;
  }
  // A rate of 0/1 and a size of 0 withdraw what take_header announced, as the next stream may
  // differ.
  pmf_decoder_set_output_units(PMF_DECODER(dec), 0, 1, 0);
}

}  // namespace

// Declares the static class_init and init functions, which is why those two are defined outside
// the unnamed namespaces, and the parent_class pointer that finalize chains up through.
G_DEFINE_TYPE(PmfTheoraDec, pmf_theora_dec, PMF_TYPE_DECODER)

namespace {

// Wraps the buffer without copying: the packet points into its data, so the buffer must stay
// referenced while libtheora uses the packet. A granule position of -1 means unknown.
ogg_packet packet_of(PmfBuffer *buffer, bool first) {
  ogg_packet op{};
  op.packet = PMF_BUFFER_DATA(buffer);
  op.bytes = long(PMF_BUFFER_SIZE(buffer));
  // libtheora takes the identification header only from a packet marked as the beginning of the
  // stream.
  op.b_o_s = first;
  op.granulepos =
      PMF_BUFFER_OFFSET_END_IS_VALID(buffer) ? ogg_int64_t(PMF_BUFFER_OFFSET_END(buffer)) : -1;
  return op;
}

// Takes a header packet; after the third, opens the decoder and sets the source caps.
// Streaming thread.
PmfFlowReturn take_header(PmfTheoraDec *dec, PmfBuffer *buffer) {
  if (dec->decoder)
    return PMF_FLOW_OK;  // the headers again
  ogg_packet op = packet_of(buffer, dec->headers == 0);
  // Each call adds one header's contents to info, comment or setup, which live in the element
  // because the three headers come in separate buffers.
  if (th_decode_headerin(&dec->info, &dec->comment, &dec->setup, &op) < 0) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                      ("couldn't read header packet %u", dec->headers + 1));
    return PMF_FLOW_ERROR;
  }
  if (PMF_BUFFER_DATA(buffer)[0] == kCommentId[0]) {
    if (dec->tags)
      pmf_tag_list_free(dec->tags);
    dec->tags = pmf_tag_list_from_comment_header(buffer, kCommentId, sizeof kCommentId,
                                                 PMF_TAG_VIDEO_CODEC, "Theora");
  }
  if (++dec->headers < 3)
    return PMF_FLOW_OK;
  // Replace mode lets the rate from the identification header win over a nominal bitrate already
  // in the list.
  if (dec->info.target_bitrate > 0 && dec->tags)
    pmf_tag_list_add(dec->tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_NOMINAL_BITRATE,
                     guint(dec->info.target_bitrate), nullptr);
  switch (dec->info.pixel_fmt) {
    case TH_PF_420:
      dec->format = PMF_VIDEO_FORMAT_I420;
      break;
    case TH_PF_422:
      dec->format = PMF_VIDEO_FORMAT_Y42B;
      break;
    case TH_PF_444:
      dec->format = PMF_VIDEO_FORMAT_Y444;
      break;
    // Theora's two-bit pixel format field has a fourth, reserved value, which is left for this
    // case.
    default:
      PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("unknown pixel format"));
      return PMF_FLOW_ERROR;
  }
  // libtheora allocates the frames the header declares (up to 2^20 x 2^20 pixels each).
  const guint64 pixels = guint64(dec->info.frame_width) * dec->info.frame_height;
  // Read once, so that the check and the error text use the same limit even if the application
  // changes the property meanwhile.
  const gint max_pixels = g_atomic_int_get(&dec->max_pixels);
  // The coded size counts, not the visible one: 1920x1080 is coded as 1920x1088, or 2088960
  // pixels. The product is made in 64 bits because two sides near 2^20 overflow 32. With the
  // default limit 8192x8192 just passes, while 8192x8208, 67239936 pixels, is refused.
  if (dec->info.pic_width == 0 || dec->info.pic_height == 0 || pixels > guint64(max_pixels)) {
    PMF_ELEMENT_ERROR(
        dec, STREAM, DECODE, (NULL),
        ("picture of %ux%u in frames of %ux%u: none, or beyond %d pixels", dec->info.pic_width,
         dec->info.pic_height, dec->info.frame_width, dec->info.frame_height, max_pixels));
    return PMF_FLOW_ERROR;
  }
  dec->decoder = th_decode_alloc(&dec->info, dec->setup);
  if (!dec->decoder) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("couldn't open the decoder"));
    return PMF_FLOW_ERROR;
  }
  const th_info &ti = dec->info;
  // Theora writes zero for an unknown aspect ratio. Each zero term becomes 1, so 0:0 gives square
  // pixels.
  const gint par_n = ti.aspect_numerator ? gint(ti.aspect_numerator) : 1;
  const gint par_d = ti.aspect_denominator ? gint(ti.aspect_denominator) : 1;
  PmfCaps *caps = pmf_video_format_new_caps(PmfVideoFormat(dec->format), gint(ti.pic_width),
                                            gint(ti.pic_height), gint(ti.fps_numerator),
                                            gint(ti.fps_denominator), par_n, par_d);
  const gboolean ok = pmf_pad_set_caps(PMF_DECODER_SRC_PAD(dec), caps);
  pmf_caps_unref(caps);
  if (!ok) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), ("downstream refuses the pictures"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The base class gets the frame rate and the bytes of a picture, which it needs to convert
  // between time, bytes and pictures.
  pmf_decoder_set_output_units(PMF_DECODER(dec), gint(ti.fps_numerator), gint(ti.fps_denominator),
                               pmf_video_format_get_size(PmfVideoFormat(dec->format),
                                                         gint(ti.pic_width), gint(ti.pic_height)));
  return PMF_FLOW_OK;
}

// The time of frame |frame|. Streaming thread.
PmfClockTime frame_time(PmfTheoraDec *dec, gint64 frame) {
  // The time is computed from the frame number rather than summed up, so rounding does not
  // accumulate: frame 30 at 30000/1001 lies at 30 * 1001 / 30000 = 1.001 s.
  if (frame < 0 || dec->info.fps_numerator == 0)
    return PMF_CLOCK_TIME_NONE;
  return pmf_util_uint64_scale(guint64(frame), PMF_SECOND * dec->info.fps_denominator,
                               dec->info.fps_numerator);
}

// Decodes a data packet and pushes its picture. Streaming thread.
PmfFlowReturn decode_picture(PmfTheoraDec *dec, PmfBuffer *buffer) {
  if (!dec->decoder)
    return PMF_DECODER_ERROR(dec, (NULL), ("a data packet came before the three headers"));
  // The comment header's tags go out once the source pad has caps.
  if (dec->tags)
    pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), PMF_DECODER_SRC_PAD(dec),
                                   std::exchange(dec->tags, nullptr));
  ogg_packet op = packet_of(buffer, false);
  ogg_int64_t granulepos = -1;
  // An empty packet stands for a repeat of the last picture. libtheora answers it with
  // TH_DUPFRAME, which is no failure: the picture is read out and pushed once more.
  const int status = th_decode_packetin(dec->decoder, &op, &granulepos);
  if (status != 0 && status != TH_DUPFRAME) {
    // The next picture to come out follows a gap, so it is the one to mark.
    dec->discont = TRUE;
    return PMF_DECODER_ERROR(dec, (NULL), ("couldn't decode a packet (%d)", status));
  }
  // One decoded packet ends a run of errors, so scattered bad packets do not add up to a fatal
  // one.
  pmf_decode_error_run_reset(&PMF_DECODER(dec)->errors);
  th_ycbcr_buffer ycbcr;
  // The planes stay in the decoder's memory and hold until the next packet goes in, hence the copy
  // into a downstream buffer below.
  if (th_decode_ycbcr_out(dec->decoder, ycbcr) != 0)
    return PMF_DECODER_ERROR(dec, (NULL), ("couldn't read the picture"));

  const th_info &ti = dec->info;
  const auto format = PmfVideoFormat(dec->format);
  const gint width = gint(ti.pic_width), height = gint(ti.pic_height);
  PmfBuffer *out = nullptr;
  const PmfFlowReturn ret =
      pmf_pad_alloc_buffer_and_set_caps(PMF_DECODER_SRC_PAD(dec), PMF_BUFFER_OFFSET_NONE,
                                        pmf_video_format_get_size(format, width, height),
                                        PMF_PAD_CAPS(PMF_DECODER_SRC_PAD(dec)), &out);
  // dec->discont has not been cleared yet, so the mark passes to a later picture.
  if (ret != PMF_FLOW_OK)
    return ret;
  // The picture region within the coded frame.
  const guint8 *planes[3];
  int strides[3];
  for (int c = 0; c < 3; c++) {
    // Bit 0 of pixel_fmt means full chroma width, bit 1 full chroma height: 4:2:0 is 0 (both
    // halved), 4:2:2 is 2 (width halved), 4:4:4 is 3. With a picture at x 16, y 8 in 4:2:0, luma
    // starts 8 rows down and 16 bytes in, chroma 4 rows down and 8 bytes in.
    const int xs = c > 0 && !(ti.pixel_fmt & 1) ? 1 : 0;
    const int ys = c > 0 && !(ti.pixel_fmt & 2) ? 1 : 0;
    planes[c] = ycbcr[c].data + std::ptrdiff_t(ti.pic_y >> ys) * ycbcr[c].stride + (ti.pic_x >> xs);
    strides[c] = ycbcr[c].stride;
  }
  pmf_video_format_copy_planes(format, width, height, planes, strides, PMF_BUFFER_DATA(out));
  // The packet's own granule position, else its time: libtheora counts frames on from the last
  // one it decoded, also across a seek.
  const ogg_int64_t at = op.granulepos >= 0                      ? op.granulepos
                         : PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) ? -1
                                                                 : granulepos;
  // Without a frame number, the input's own timestamp and duration go through unchanged.
  const gint64 frame = at >= 0 ? th_granule_frame(dec->decoder, at) : -1;
  PMF_BUFFER_TIMESTAMP(out) = frame >= 0 ? frame_time(dec, frame) : PMF_BUFFER_TIMESTAMP(buffer);
  // Taking the difference of two computed times makes neighbouring pictures meet exactly, however
  // each time was rounded.
  PMF_BUFFER_DURATION(out) = frame >= 0 ? frame_time(dec, frame + 1) - PMF_BUFFER_TIMESTAMP(out)
                                        : PMF_BUFFER_DURATION(buffer);
  PMF_BUFFER_OFFSET(out) = frame >= 0 ? guint64(frame) : PMF_BUFFER_OFFSET_NONE;
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  return pmf_decoder_push(PMF_DECODER(dec), out);
}

// Streaming thread.
PmfFlowReturn pmf_theora_dec_handle_buffer(PmfDecoder *base, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_THEORA_DEC(base);
  // Noted before the packet is handled, so a gap announced on a header buffer still reaches the
  // first picture.
  if (PMF_BUFFER_IS_DISCONT(buffer))
    dec->discont = TRUE;
  PmfFlowReturn ret = PMF_FLOW_OK;
  // The size is tested first because an empty packet has no byte to look at.
  if (PMF_BUFFER_SIZE(buffer) > 0 && (PMF_BUFFER_DATA(buffer)[0] & 0x80) != 0)
    ret = take_header(dec, buffer);
  else
    ret = decode_picture(dec, buffer);
  // Both paths merely borrow the buffer, so its reference is dropped here whatever they return.
  pmf_buffer_unref(buffer);
  return ret;
}

// Streaming thread.
gboolean pmf_theora_dec_set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_THEORA_DEC(base);
  // Caps without stream headers pass, leaving the headers to arrive in band.
  for (guint i = 0; i < pmf_base_caps_get_n_streamheaders(caps); i++) {
    PmfBuffer *header = pmf_base_caps_get_streamheader(caps, i);
    if (!header || take_header(dec, header) != PMF_FLOW_OK)
      return FALSE;
  }
  return TRUE;
}

// Streaming thread: a flush ended.
void pmf_theora_dec_flush(PmfDecoder *base) noexcept {
  // The decoder stays open, so decoding goes on after a seek without new headers.
  PMF_THEORA_DEC(base)->discont = TRUE;
}

// Application thread, before the pads activate.
gboolean pmf_theora_dec_start(PmfDecoder *base) noexcept {
  PMF_THEORA_DEC(base)->discont = TRUE;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_theora_dec_stop(PmfDecoder *base) noexcept {
  clear_decoder(PMF_THEORA_DEC(base));
  return TRUE;
}

void pmf_theora_dec_set_property(GObject *object, guint prop_id, const GValue *value,
                                 GParamSpec *pspec) {
  auto *dec = PMF_THEORA_DEC(object);
  // Atomic because take_header reads the limit in the streaming thread without a lock. A new value
  // counts for headers still to come and leaves an open decoder alone.
  if (prop_id == PROP_MAX_PIXELS)
    g_atomic_int_set(&dec->max_pixels, g_value_get_int(value));
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void pmf_theora_dec_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *dec = PMF_THEORA_DEC(object);
  if (prop_id == PROP_MAX_PIXELS)
    g_value_set_int(value, g_atomic_int_get(&dec->max_pixels));
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void pmf_theora_dec_finalize(GObject *object) {
  auto *dec = PMF_THEORA_DEC(object);
  // This leaves info and comment freshly initialised, so they are cleared once more below. The
  // parent's finalize comes last because it ends the instance's life.
  clear_decoder(dec);
  th_comment_clear(&dec->comment);
  th_info_clear(&dec->info);
  G_OBJECT_CLASS(pmf_theora_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_theora_dec_class_init(PmfTheoraDecClass *klass) {
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->start = pmf_theora_dec_start;
  decoder_class->stop = pmf_theora_dec_stop;
  decoder_class->set_format = pmf_theora_dec_set_format;
  decoder_class->handle_buffer = pmf_theora_dec_handle_buffer;
  decoder_class->flush = pmf_theora_dec_flush;
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_theora_dec_finalize;
  gobject_class->set_property = pmf_theora_dec_set_property;
  gobject_class->get_property = pmf_theora_dec_get_property;
  g_object_class_install_property(
      gobject_class, PROP_MAX_PIXELS,
      g_param_spec_int("max-pixels", "Maximum pixels",
                       "The largest coded frame, in pixels, a stream may declare", 1, G_MAXINT,
                       kDefaultMaxPixels, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Theora video decoder", "Codec/Decoder/Video",
                                       "decode raw theora streams to raw YUV video",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_theora_dec_init(PmfTheoraDec *dec) {
  // GObject zeroes the instance, so decoder, setup and tags start null and headers at 0. info and
  // comment need libtheora's own initialisation, since clear_decoder clears them even if no stream
  // ever ran.
  th_info_init(&dec->info);
  th_comment_init(&dec->comment);
  dec->discont = TRUE;
  dec->max_pixels = kDefaultMaxPixels;
}
