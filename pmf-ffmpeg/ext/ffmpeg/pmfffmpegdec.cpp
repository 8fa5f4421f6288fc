// The ffmpeg module's decoders over libavcodec.
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegdec.h"

#include <pmf/audio/bufferclip.h>
#include <pmf/audio/endtrim.h>
#include <pmf/video/video.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#define PMF_CAT_DEFAULT pmf_ffmpeg_debug

G_DEFINE_ABSTRACT_TYPE(PmfFFMpegDec, pmf_ffmpeg_dec, PMF_TYPE_DECODER)

namespace {

PmfStaticPadTemplate video_src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-raw-yuv; video/x-raw-rgb; video/x-raw-gray"));
PmfStaticPadTemplate audio_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-raw-int; audio/x-raw-float"));

const PmfFFMpegDecClass *class_of(PmfFFMpegDec *dec) {
  return PMF_FFMPEG_DEC_GET_CLASS(dec);
}

bool is_video(PmfFFMpegDec *dec) {
  return class_of(dec)->decoder->type == AVMEDIA_TYPE_VIDEO;
}

// Direct rendering. Video decoders that let us (AV_CODEC_CAP_DR1) decode into buffers of ours:
// where the video library's layout of the picture meets what the codec needs of its planes,
// the planes lie in one aligned buffer laid out as the source caps say, and the picture goes
// downstream without a copy. Otherwise libavcodec's own allocator serves and the picture is
// copied out. The codec never writes into a picture it has handed out (pictures it keeps are
// references it only reads), and our buffer stays unwritable downstream for as long as the
// codec holds it: the codec's hold is a reference on the buffer.

// The buffers that libavcodec decodes into, each while an AVBuffer holds it (the AVBuffer's
// opaque pointer). Any thread: libavcodec's threads may drop the last hold.
pmf::StaticMutex direct_lock;
std::unordered_set<const void *> direct_buffers PMF_GUARDED_BY(direct_lock);
// The memory each open context's codec decodes pictures into (the context's opaque pointer is
// left to its users).
std::unordered_map<const AVCodecContext *, PmfFFMpegBufferPool> decode_pools
    PMF_GUARDED_BY(direct_lock);

// Lets the pool of |context| go (its memory once the last picture over it is gone). Streaming
// thread.
void forget_decode_pool(const AVCodecContext *context) {
  pmf::MutexGuard lock(&direct_lock);
  const auto found = decode_pools.find(context);
  if (found == decode_pools.end())
    return;
  pmf_ffmpeg_buffer_pool_clear(&found->second);
  decode_pools.erase(found);
}

void close_decoder(PmfFFMpegDec *dec) {
  if (dec->parser) {
    av_parser_close(dec->parser);
    dec->parser = nullptr;
  }
  forget_decode_pool(dec->context);
  avcodec_free_context(&dec->context);
  pmf_ffmpeg_buffer_pool_clear(&dec->copy_pool);
  av_packet_free(&dec->packet);
  av_frame_free(&dec->frame);
  if (dec->sink_caps) {
    pmf_caps_unref(dec->sink_caps);
    dec->sink_caps = nullptr;
  }
  dec->out_width = dec->out_height = dec->out_rate = dec->out_channels = dec->out_unit_size = 0;
  dec->out_format = -1;
  dec->reorder_delay = 0;
}

// Tells the base class what the output counts in, for conversions: a sample frame of audio,
// else a picture at the frame rate. Streaming thread.
void tell_output_units(PmfFFMpegDec *dec) {
  if (dec->out_rate > 0)
    pmf_decoder_set_output_units(PMF_DECODER(dec), dec->out_rate, 1, dec->out_unit_size);
  else
    pmf_decoder_set_output_units(PMF_DECODER(dec), dec->fps_n, dec->fps_d, dec->out_unit_size);
}

// Tells the base class of the pictures held back for reordering, as latency, when that
// changed. Streaming thread, or the application thread while no data flows.
void tell_latency(PmfFFMpegDec *dec) {
  const PmfClockTime latency =
      dec->fps_n > 0
          ? pmf_util_uint64_scale_int(PMF_SECOND, dec->reorder_delay * dec->fps_d, dec->fps_n)
          : 0;
  if (latency == dec->latency)
    return;
  dec->latency = latency;
  pmf_decoder_set_latency(PMF_DECODER(dec), latency);
}

// Frees libavcodec's hold on one of our buffers. Any thread.
void release_direct_buffer(void *opaque, uint8_t *) noexcept {
  {
    pmf::MutexGuard lock(&direct_lock);
    direct_buffers.erase(opaque);
  }
  pmf_buffer_unref(static_cast<PmfBuffer *>(opaque));
}

// The buffer of ours whose memory |frame|'s planes lie in, or NULL when libavcodec's allocator
// gave them (transfer none: valid while |frame| holds it). Streaming thread.
PmfBuffer *direct_buffer_of(const AVFrame *frame) {
  if (!frame->buf[0] || frame->buf[1])
    return nullptr;
  void *opaque = av_buffer_get_opaque(frame->buf[0]);
  pmf::MutexGuard lock(&direct_lock);
  return direct_buffers.count(opaque) ? static_cast<PmfBuffer *>(opaque) : nullptr;
}

// Bytes past the last plane's rows that libavcodec's optimised routines may read.
constexpr int kReadSlack = 128;

// Whether the video library's layout of a |width| x |height| picture of |format| (|pix_fmt| in
// libav) gives the codec of |context| what it needs of a |coded_width| x |coded_height| frame:
// each stride a multiple of the codec's alignment and room for the aligned width, each plane
// room for the rows the codec writes (whole macroblocks, within the aligned height). The codec
// may also read the rows up to the aligned height: they must lie in memory, within
// |*alloc_size| bytes from the picture's start, which |*alignment| must divide.
bool direct_layout_fits(AVCodecContext *context, AVPixelFormat pix_fmt, PmfVideoFormat format,
                        int width, int height, int coded_width, int coded_height, int *alloc_size,
                        int *alignment) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(pix_fmt);
  if (!desc ||
      (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
    return false;
  int aligned_width = coded_width, aligned_height = coded_height;
  int align[AV_NUM_DATA_POINTERS];
  avcodec_align_dimensions2(context, &aligned_width, &aligned_height, align);
  const int written_height = MIN(aligned_height, FFALIGN(coded_height, 16));
  const int planes = av_pix_fmt_count_planes(pix_fmt);
  const int size = pmf_video_format_get_size(format, width, height);
  gint64 end = size;
  *alignment = 1;
  for (int p = 0; p < planes; p++) {
    const int offset = pmf_ffmpeg_plane_offset(format, planes, p, width, height);
    const int stride = pmf_video_format_get_row_stride(format, p, width);
    // The plane runs up to the next one, or to the picture's end.
    int next = size;
    for (int q = 0; q < planes; q++) {
      const int other = pmf_ffmpeg_plane_offset(format, planes, q, width, height);
      if (other > offset)
        next = MIN(next, other);
    }
    const int shift = p == 1 || p == 2 ? desc->log2_chroma_h : 0;
    const int row_bytes = av_image_get_linesize(pix_fmt, aligned_width, p);
    if (align[p] <= 0 || stride <= 0 || stride % align[p] != 0 || offset % align[p] != 0 ||
        row_bytes <= 0 || row_bytes > stride ||
        gint64(AV_CEIL_RSHIFT(written_height, shift)) * stride > gint64(next) - offset)
      return false;
    end = MAX(end, offset + gint64(AV_CEIL_RSHIFT(aligned_height, shift)) * stride);
    *alignment = MAX(*alignment, align[p]);
  }
  if (end + kReadSlack > G_MAXINT)
    return false;
  *alloc_size = int(end) + kReadSlack;
  return true;
}

// libavcodec's get_buffer2: a picture in a buffer of ours (from the decoder's pool) laid out as
// the video library lays out the picture the context shows, where that fits, else from
// libavcodec's allocator. The streaming thread (with frame threads it would be a codec thread,
// never two at once).
int get_picture_buffer(AVCodecContext *context, AVFrame *frame, int flags) noexcept {
  const auto pix_fmt = AVPixelFormat(frame->format);
  const PmfVideoFormat format = pmf_ffmpeg_pix_fmt_to_video_format(pix_fmt);
  const int width = context->width, height = context->height;
  int alloc_size = 0, alignment = 1;
  if (format == PMF_VIDEO_FORMAT_UNKNOWN || width <= 0 || height <= 0 || frame->width < width ||
      frame->height < height ||
      !direct_layout_fits(context, pix_fmt, format, width, height, frame->width, frame->height,
                          &alloc_size, &alignment))
    return avcodec_default_get_buffer2(context, frame, flags);
  PmfBuffer *buffer = nullptr;
  {
    pmf::MutexGuard lock(&direct_lock);
    buffer = pmf_ffmpeg_buffer_pool_get(&decode_pools[context], alloc_size, nullptr);
  }
  if (!buffer ||
      reinterpret_cast<std::uintptr_t>(PMF_BUFFER_DATA(buffer)) % std::uintptr_t(alignment) != 0) {
    if (buffer)
      pmf_buffer_unref(buffer);
    return avcodec_default_get_buffer2(context, frame, flags);
  }
  PMF_BUFFER_SIZE(buffer) = guint(pmf_video_format_get_size(format, width, height));
  AVBufferRef *ref =
      av_buffer_create(PMF_BUFFER_DATA(buffer), alloc_size, release_direct_buffer, buffer, 0);
  if (!ref) {
    pmf_buffer_unref(buffer);
    return AVERROR(ENOMEM);
  }
  {
    pmf::MutexGuard lock(&direct_lock);
    direct_buffers.insert(buffer);
  }
  PmfAVPicture picture{};
  pmf_ffmpeg_layout_picture(format, pix_fmt, width, height, PMF_BUFFER_DATA(buffer), &picture);
  for (int p = 0; p < AV_NUM_DATA_POINTERS; p++) {
    frame->data[p] = p < 4 ? picture.data[p] : nullptr;
    frame->linesize[p] = p < 4 ? picture.linesize[p] : 0;
    frame->buf[p] = nullptr;
  }
  frame->buf[0] = ref;
  frame->extended_data = frame->data;
  return 0;
}

// Opens the decoder with what |caps| (NULL: none) tell of the stream; FALSE with the error
// posted when libavcodec cannot. Streaming thread.
bool open_decoder(PmfFFMpegDec *dec, PmfCaps *caps) {
  const PmfFFMpegDecClass *klass = class_of(dec);
  AVCodecContext *context = avcodec_alloc_context3(klass->decoder);
  if (!context) {
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), ("no memory for a decoder"));
    return false;
  }
  if (caps)
    pmf_ffmpeg_caps_to_context(caps, context);
  dec->headers_in_caps = context->extradata_size > 0;
  context->pkt_timebase = AVRational{1, gint(PMF_SECOND)};
  pmf::object_lock(dec)->lock();
  const gint threads = dec->threads, skip_frame = dec->skip_frame, lowres = dec->lowres;
  pmf::object_lock(dec)->unlock();
  context->thread_count = threads > 0 ? threads : pmf_ffmpeg_auto_max_threads();
  context->skip_frame = AVDiscard(skip_frame);
  context->lowres = MIN(lowres, int(klass->decoder->max_lowres));
  // Slice threads add no delay; frame threads would hold back a picture per thread.
  context->thread_type = FF_THREAD_SLICE;
  if (klass->decoder->type == AVMEDIA_TYPE_VIDEO &&
      (klass->decoder->capabilities & AV_CODEC_CAP_DR1))
    context->get_buffer2 = get_picture_buffer;
  const int status = avcodec_open2(context, klass->decoder, nullptr);
  if (status < 0) {
    avcodec_free_context(&context);
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, ("Failed to open the %s decoder", klass->decoder->name),
                      ("%s", PmfFFMpegErrorText(status).text));
    return false;
  }
  dec->context = context;
  dec->packet = av_packet_alloc();
  dec->frame = av_frame_alloc();
  // Input a parser in front already cut into frames says so in its caps.
  gboolean framed = FALSE;
  const PmfFFMpegPrivateForm *form = nullptr;
  if (caps) {
    const PmfStructure *s = pmf_caps_get_structure(caps, 0);
    if (!pmf_structure_get_boolean(s, "parsed", &framed))
      framed = FALSE;
    form = pmf_ffmpeg_private_form_find(klass->codec->codec_id, pmf_structure_get_name(s));
  }
  dec->packet_skip = form ? form->packet_skip : klass->codec->packet_skip;
  if ((klass->codec->unframed || form) && !framed)
    dec->parser = av_parser_init(klass->codec->codec_id);
  dec->sink_caps = caps ? pmf_caps_ref(caps) : nullptr;
  // The stream starts where the codec's delay (Opus's pre-skip) ends, which it leaves out.
  dec->trim.restart(context->delay);
  PMF_DEBUG_OBJECT(dec, "opened %s with %d threads", klass->decoder->name, context->thread_count);
  return true;
}

// The duration of one picture, NONE when the frame rate is unknown.
PmfClockTime frame_duration(PmfFFMpegDec *dec) {
  if (dec->fps_n > 0 && dec->fps_d > 0)
    return pmf_util_uint64_scale_int(PMF_SECOND, dec->fps_d, dec->fps_n);
  return PMF_CLOCK_TIME_NONE;
}

// Pictures the decoder may hold at most; older stamps are dropped past them.
constexpr guint kMaxPendingStamps = 32;

// Notes the stamp of a video packet going in. Pictures come out in display order while their
// stamps may come in decode order (parsers stamp packets as they come): each picture takes the
// smallest stamp not taken yet. Streaming thread.
void add_pending_ts(PmfFFMpegDec *dec, PmfClockTime ts) {
  GArray *pending = dec->pending_ts;
  guint at = pending->len;
  while (at > 0 && g_array_index(pending, PmfClockTime, at - 1) > ts)
    at--;
  g_array_insert_val(pending, at, ts);
  if (pending->len > kMaxPendingStamps)
    g_array_remove_index(pending, 0);
}

// Forgets the stamp |ts| of a packet that gave no picture. Streaming thread.
void drop_pending_ts(PmfFFMpegDec *dec, PmfClockTime ts) {
  GArray *pending = dec->pending_ts;
  for (guint i = 0; i < pending->len; i++) {
    if (g_array_index(pending, PmfClockTime, i) == ts) {
      g_array_remove_index(pending, i);
      return;
    }
  }
}

// The time of |frame|: for video the smallest pending stamp (the frame's own where frames are
// skipped, whose stamps would stay pending), for audio the frame's own; else right after the
// last output. Streaming thread.
PmfClockTime frame_time(PmfFFMpegDec *dec, const AVFrame *frame) {
  const int64_t pts = frame->best_effort_timestamp;
  if (is_video(dec) && dec->context->skip_frame > AVDISCARD_DEFAULT && pts != AV_NOPTS_VALUE &&
      pts >= 0) {
    drop_pending_ts(dec, PmfClockTime(pts));
    return PmfClockTime(pts);
  }
  if (is_video(dec)) {
    if (dec->pending_ts->len == 0)
      return dec->next_ts;
    const PmfClockTime ts = g_array_index(dec->pending_ts, PmfClockTime, 0);
    g_array_remove_index(dec->pending_ts, 0);
    return ts;
  }
  return pts != AV_NOPTS_VALUE && pts >= 0 ? PmfClockTime(pts) : dec->next_ts;
}

// Stamps |out| at the frame's time (or after the last output) for |duration|. Streaming thread.
void stamp(PmfFFMpegDec *dec, PmfBuffer *out, const AVFrame *frame, PmfClockTime duration) {
  const PmfClockTime ts = frame_time(dec, frame);
  PMF_BUFFER_TIMESTAMP(out) = ts;
  PMF_BUFFER_DURATION(out) = duration;
  dec->next_ts = PMF_CLOCK_TIME_IS_VALID(ts) && PMF_CLOCK_TIME_IS_VALID(duration)
                     ? ts + duration
                     : PMF_CLOCK_TIME_NONE;
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
}

// Sets |caps| (transfer full) on the source pad and records the output format, which the
// conversions count in. Streaming thread.
bool set_src_caps(PmfFFMpegDec *dec, PmfCaps *caps, gint width, gint height, gint format, gint rate,
                  gint channels, gint unit_size) {
  const gboolean ok = pmf_decoder_set_src_caps(PMF_DECODER(dec), caps);
  pmf_caps_unref(caps);
  if (!ok)
    return false;
  dec->out_width = width;
  dec->out_height = height;
  dec->out_format = format;
  dec->out_rate = rate;
  dec->out_channels = channels;
  dec->out_unit_size = unit_size;
  tell_output_units(dec);
  return true;
}

// Writes the palette picture |frame| as the 32-bit colours of its palette (libav's native-endian
// ARGB words, B G R A in memory here) into |picture|.
void expand_palette(const AVFrame *frame, const PmfAVPicture *picture) {
  const auto *palette = reinterpret_cast<const guint32 *>(frame->data[1]);
  for (int y = 0; y < frame->height; y++) {
    const guint8 *from = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
    auto *to =
        reinterpret_cast<guint32 *>(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0]);
    for (int x = 0; x < frame->width; x++)
      to[x] = GUINT32_TO_LE(palette[from[x]]);
  }
}

// The buffer that |frame|'s picture goes out in (transfer full, in |*out|): the one it was
// decoded into where that has the video library's layout, else a copy. Streaming thread.
PmfFlowReturn picture_buffer(PmfFFMpegDec *dec, const AVFrame *frame, PmfBuffer **out) {
  const auto pix_fmt = AVPixelFormat(frame->format);
  const bool paletted = pix_fmt == AV_PIX_FMT_PAL8;
  const AVPixelFormat out_pix_fmt = paletted ? AV_PIX_FMT_BGRA : pix_fmt;
  const PmfVideoFormat format = pmf_ffmpeg_pix_fmt_to_video_format(out_pix_fmt);
  if (format == PMF_VIDEO_FORMAT_UNKNOWN) {
    const char *name = av_get_pix_fmt_name(pix_fmt);
    PMF_ELEMENT_ERROR(dec, STREAM, NOT_IMPLEMENTED, (NULL),
                      ("unsupported pixel format %s", name ? name : "none"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const int width = frame->width, height = frame->height;
  if (width != dec->out_width || height != dec->out_height || format != dec->out_format) {
    gint par_n = dec->par_n, par_d = dec->par_d;
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
      par_n = frame->sample_aspect_ratio.num;
      par_d = frame->sample_aspect_ratio.den;
    }
    if (dec->fps_n <= 0 && dec->context->framerate.num > 0 && dec->context->framerate.den > 0) {
      dec->fps_n = dec->context->framerate.num;
      dec->fps_d = dec->context->framerate.den;
    }
    PmfCaps *caps =
        pmf_video_format_new_caps(format, width, height, dec->fps_n, dec->fps_d, par_n, par_d);
    if (!set_src_caps(dec, caps, width, height, format, 0, 0,
                      pmf_video_format_get_size(format, width, height)))
      return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (dec->context->has_b_frames != dec->reorder_delay) {
    dec->reorder_delay = dec->context->has_b_frames;
    tell_latency(dec);
  }
  const int size = pmf_video_format_get_size(format, width, height);
  PmfAVPicture picture{};
  if (PmfBuffer *decoded = paletted ? nullptr : direct_buffer_of(frame)) {
    pmf_ffmpeg_layout_picture(format, out_pix_fmt, width, height, PMF_BUFFER_DATA(decoded),
                              &picture);
    bool same = PMF_BUFFER_SIZE(decoded) == guint(size);
    for (int p = 0; same && p < 4; p++)
      same = picture.data[p] == frame->data[p] &&
             (!picture.data[p] || picture.linesize[p] == frame->linesize[p]);
    if (same) {
      // Pushed while the codec still holds it (a reference picture), it stays unwritable
      // downstream until the codec lets go. Only where the codec gives the same picture out
      // again while downstream still has it, the new times go on a read-only view of it.
      *out = PMF_MINI_OBJECT_REFCOUNT_VALUE(decoded) == 1
                 ? pmf_buffer_ref(decoded)
                 : pmf_buffer_create_sub(decoded, 0, guint(size));
      pmf_buffer_set_caps(*out, PMF_PAD_CAPS(PMF_DECODER_SRC_PAD(dec)));
      PMF_LOG_OBJECT(dec, "picture decoded in place");
      stamp(dec, *out, frame, frame_duration(dec));
      return PMF_FLOW_OK;
    }
  }
  *out = pmf_ffmpeg_buffer_pool_get(&dec->copy_pool, size, PMF_PAD_CAPS(PMF_DECODER_SRC_PAD(dec)));
  if (!*out) {
    PMF_ELEMENT_ERROR(dec, RESOURCE, FAILED, (NULL), ("no memory for a picture"));
    return PMF_FLOW_ERROR;
  }
  pmf_ffmpeg_layout_picture(format, out_pix_fmt, width, height, PMF_BUFFER_DATA(*out), &picture);
  if (paletted)
    expand_palette(frame, &picture);
  else
    av_image_copy(picture.data, picture.linesize, const_cast<const guint8 **>(frame->data),
                  frame->linesize, pix_fmt, width, height);
  stamp(dec, *out, frame, frame_duration(dec));
  return PMF_FLOW_OK;
}

// The buffer that |frame|'s samples go out in, interleaved (transfer full, in |*out|; NULL when
// the end of the stream leaves them all out). Streaming thread.
PmfFlowReturn samples_buffer(PmfFFMpegDec *dec, const AVFrame *frame, PmfBuffer **out) {
  const auto sample_fmt = AVSampleFormat(frame->format);
  const int channels = frame->ch_layout.nb_channels, rate = frame->sample_rate;
  const int bytes = av_get_bytes_per_sample(sample_fmt);
  if (channels <= 0 || rate <= 0 || bytes <= 0) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                      ("no audio format (%d channels at %d Hz)", channels, rate));
    return PMF_FLOW_ERROR;
  }
  if (sample_fmt != dec->out_format || channels != dec->out_channels || rate != dec->out_rate) {
    PmfCaps *caps = pmf_ffmpeg_audio_caps(sample_fmt, rate, &frame->ch_layout);
    if (!caps) {
      PMF_ELEMENT_ERROR(dec, STREAM, NOT_IMPLEMENTED, (NULL),
                        ("unsupported sample format %s", av_get_sample_fmt_name(sample_fmt)));
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    if (!set_src_caps(dec, caps, 0, 0, sample_fmt, rate, channels, channels * bytes))
      return PMF_FLOW_NOT_NEGOTIATED;
  }
  const std::size_t samples = std::size_t(dec->trim.keep(guint64(frame->nb_samples)));
  if (samples == 0)
    return PMF_FLOW_OK;
  const std::size_t unit = std::size_t(channels * bytes);
  *out = new_aligned_buffer(gint(samples * unit), PMF_PAD_CAPS(PMF_DECODER_SRC_PAD(dec)));
  guint8 *to = PMF_BUFFER_DATA(*out);
  if (av_sample_fmt_is_planar(sample_fmt)) {
    for (int c = 0; c < channels; c++) {
      const guint8 *from = frame->extended_data[c];
      for (std::size_t i = 0; i < samples; i++)
        std::memcpy(to + i * unit + std::size_t(c * bytes), from + i * std::size_t(bytes),
                    std::size_t(bytes));
    }
  } else {
    std::memcpy(to, frame->extended_data[0], samples * unit);
  }
  stamp(dec, *out, frame, pmf_util_uint64_scale_int(samples, gint(PMF_SECOND), rate));
  // Until the first samples inside the segment, what lies before its start is cut off: a
  // container's mark of an encoder's priming, or what a key-unit seek started early with. Later
  // segments that follow without a flush (a DVD's next cell, announced while the audio of the
  // one before is still on its way) cut nothing: the sink places those samples.
  if (dec->clip_to_segment) {
    *out = pmf_audio_buffer_clip(*out, &PMF_DECODER(dec)->segment, rate, gint(unit));
    dec->clip_to_segment = *out == nullptr;
  }
  return PMF_FLOW_OK;
}

// A packet or frame libavcodec refused: a warning, an error after a run. Streaming thread.
PmfFlowReturn decode_error(PmfFFMpegDec *dec, int status) {
  dec->discont = TRUE;
  return PMF_DECODER_ERROR(dec, ("Failed to decode %s data", class_of(dec)->decoder->name),
                           ("%s", PmfFFMpegErrorText(status).text));
}

// Pushes every frame the decoder has ready. Streaming thread.
PmfFlowReturn receive_frames(PmfFFMpegDec *dec) {
  for (;;) {
    const int status = avcodec_receive_frame(dec->context, dec->frame);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
      return PMF_FLOW_OK;
    if (status < 0)
      return decode_error(dec, status);
    PmfBuffer *out = nullptr;
    PmfFlowReturn ret = is_video(dec) ? picture_buffer(dec, dec->frame, &out)
                                      : samples_buffer(dec, dec->frame, &out);
    // Our hold on the frame goes before the push: what stays is the codec's own.
    av_frame_unref(dec->frame);
    if (ret == PMF_FLOW_OK && out)
      ret = pmf_decoder_push(PMF_DECODER(dec), out);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Decodes one packet of |size| bytes stamped |pts| (AV_NOPTS_VALUE: none). Streaming thread.
PmfFlowReturn decode_packet(PmfFFMpegDec *dec, const guint8 *data, int size, int64_t pts) {
  if (size <= 0)
    return PMF_FLOW_OK;
  if (av_new_packet(dec->packet, size) < 0) {
    PMF_ELEMENT_ERROR(dec, RESOURCE, FAILED, (NULL), ("no memory for a packet"));
    return PMF_FLOW_ERROR;
  }
  std::memcpy(dec->packet->data, data, std::size_t(size));
  if (is_video(dec) && dec->context->skip_frame > AVDISCARD_DEFAULT) {
    // Pictures the decoder skips take their times along: each packet is one picture, and one
    // that comes unstamped follows the one before it.
    const PmfClockTime duration = frame_duration(dec);
    if (pts == AV_NOPTS_VALUE && PMF_CLOCK_TIME_IS_VALID(dec->skip_last_ts) &&
        PMF_CLOCK_TIME_IS_VALID(duration))
      pts = int64_t(dec->skip_last_ts + duration);
    dec->skip_last_ts = pts != AV_NOPTS_VALUE ? PmfClockTime(pts) : PMF_CLOCK_TIME_NONE;
  }
  dec->packet->pts = pts;
  const bool stamped = pts != AV_NOPTS_VALUE && is_video(dec);
  if (stamped)
    add_pending_ts(dec, PmfClockTime(pts));
  const int status = avcodec_send_packet(dec->context, dec->packet);
  av_packet_unref(dec->packet);
  if (status < 0 && status != AVERROR(EAGAIN)) {
    if (stamped)
      drop_pending_ts(dec, PmfClockTime(pts));
    // What the decoder finished before the bad packet still goes out.
    const PmfFlowReturn ret = receive_frames(dec);
    return ret != PMF_FLOW_OK ? ret : decode_error(dec, status);
  }
  pmf_decode_error_run_reset(&PMF_DECODER(dec)->errors);
  return receive_frames(dec);
}

// Decodes |size| bytes of input at |pts|, through the parser where the input is not framed.
// Streaming thread.
PmfFlowReturn decode_input(PmfFFMpegDec *dec, const guint8 *data, int size, int64_t pts) {
  if (!dec->parser)
    return decode_packet(dec, data, size, pts);
  // The parser reads past the end of its input by up to the padding libavcodec asks for; it is
  // flushed by an empty input.
  std::vector<guint8> padded(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (size > 0)
    std::memcpy(padded.data(), data, std::size_t(size));
  data = padded.data();
  const bool flush = size == 0;
  while (size > 0 || flush) {
    guint8 *out = nullptr;
    int out_size = 0;
    const int used =
        av_parser_parse2(dec->parser, dec->context, &out, &out_size, data, size, pts, pts, -1);
    pts = AV_NOPTS_VALUE;
    if (used < 0)
      return decode_error(dec, used);
    data += used;
    size -= used;
    if (out_size > 0) {
      const PmfFlowReturn ret = decode_packet(dec, out, out_size, dec->parser->pts);
      if (ret != PMF_FLOW_OK)
        return ret;
    } else if (flush || used == 0) {
      break;
    }
  }
  return PMF_FLOW_OK;
}

// Decodes what the parser and the decoder still hold and readies the decoder for more.
// Streaming thread.
PmfFlowReturn drain(PmfFFMpegDec *dec) {
  if (!dec->context)
    return PMF_FLOW_OK;
  PmfFlowReturn ret = decode_input(dec, nullptr, 0, AV_NOPTS_VALUE);
  if (ret == PMF_FLOW_OK && avcodec_send_packet(dec->context, nullptr) >= 0)
    ret = receive_frames(dec);
  avcodec_flush_buffers(dec->context);
  g_array_set_size(dec->pending_ts, 0);
  return ret;
}

// The end of the stream. Streaming thread.
void drain_at_end(PmfDecoder *base) noexcept {
  drain(PMF_FFMPEG_DEC(base));
}

// Backwards, a discontinuity starts the chunk before in time: what the decoder still holds of
// the chunk it decoded goes with it, and the next output starts a new run. Streaming thread.
PmfFlowReturn finish_chunk(PmfDecoder *base) noexcept {
  auto *dec = PMF_FFMPEG_DEC(base);
  dec->discont = TRUE;
  const PmfFlowReturn ret = drain(dec);
  dec->next_ts = PMF_CLOCK_TIME_NONE;
  dec->discont = TRUE;
  return ret;
}

// Forgets what the decoder and the parser hold, after a flush. Streaming thread.
void flush(PmfDecoder *base) noexcept {
  auto *dec = PMF_FFMPEG_DEC(base);
  if (dec->context)
    avcodec_flush_buffers(dec->context);
  if (dec->parser) {
    av_parser_close(dec->parser);
    dec->parser = av_parser_init(class_of(dec)->codec->codec_id);
  }
  dec->next_ts = dec->skip_last_ts = PMF_CLOCK_TIME_NONE;
  g_array_set_size(dec->pending_ts, 0);
  dec->discont = TRUE;
  dec->trim.restart(-1);
  dec->clip_to_segment = TRUE;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfDecoder *base, PmfBuffer *in) noexcept {
  auto *dec = PMF_FFMPEG_DEC(base);
  if (!dec->context && !open_decoder(dec, nullptr)) {
    pmf_buffer_unref(in);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (PMF_BUFFER_IS_DISCONT(in))
    dec->discont = TRUE;
  if (dec->headers_in_caps && PMF_BUFFER_FLAG_IS_SET(in, PMF_BUFFER_FLAG_IN_CAPS)) {
    pmf_buffer_unref(in);
    return PMF_FLOW_OK;
  }
  const guint skip = dec->packet_skip;
  if (PMF_BUFFER_SIZE(in) < skip) {
    const guint size = PMF_BUFFER_SIZE(in);
    pmf_buffer_unref(in);
    dec->discont = TRUE;
    return PMF_DECODER_ERROR(dec, (NULL), ("packet of %u bytes", size));
  }
  const int64_t pts =
      PMF_BUFFER_TIMESTAMP_IS_VALID(in) ? int64_t(PMF_BUFFER_TIMESTAMP(in)) : AV_NOPTS_VALUE;
  if (pts != AV_NOPTS_VALUE && !is_video(dec) && dec->discont)
    dec->next_ts = PMF_BUFFER_TIMESTAMP(in);
  // Ogg gives the packet that ends a page its granule position; an Opus stream's last one may
  // end before the packet's last frame does.
  const bool granule = class_of(dec)->codec->codec_id == AV_CODEC_ID_OPUS &&
                       PMF_BUFFER_OFFSET_END_IS_VALID(in) &&
                       PMF_BUFFER_OFFSET_END(in) <= guint64(G_MAXINT64);
  dec->trim.begin_packet(granule ? gint64(PMF_BUFFER_OFFSET_END(in)) : -1,
                         pmf_audio_buffer_get_end_trim(in));
  const PmfFlowReturn ret =
      decode_input(dec, PMF_BUFFER_DATA(in) + skip, int(PMF_BUFFER_SIZE(in) - skip), pts);
  dec->trim.end_packet();
  pmf_buffer_unref(in);
  return ret;
}

// Streaming thread.
gboolean set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_FFMPEG_DEC(base);
  if (dec->context && dec->sink_caps && pmf_caps_is_equal(dec->sink_caps, caps))
    return TRUE;
  drain(dec);
  close_decoder(dec);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint fps_n = 0, fps_d = 1, par_n = 1, par_d = 1;
  if (!pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d) || fps_n <= 0 || fps_d <= 0) {
    fps_n = 0;
    fps_d = 1;
  }
  if (!pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d) || par_n <= 0 ||
      par_d <= 0)
    par_n = par_d = 1;
  dec->fps_n = fps_n;
  dec->fps_d = fps_d;
  dec->par_n = par_n;
  dec->par_d = par_d;
  tell_output_units(dec);
  tell_latency(dec);
  return open_decoder(dec, caps);
}

// Application thread, before the pads activate.
gboolean start(PmfDecoder *base) noexcept {
  auto *dec = PMF_FFMPEG_DEC(base);
  dec->clip_to_segment = TRUE;
  dec->next_ts = dec->skip_last_ts = PMF_CLOCK_TIME_NONE;
  g_array_set_size(dec->pending_ts, 0);
  dec->discont = TRUE;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean stop(PmfDecoder *base) noexcept {
  auto *dec = PMF_FFMPEG_DEC(base);
  close_decoder(dec);
  tell_latency(dec);
  return TRUE;
}

void finalize(GObject *object) noexcept {
  close_decoder(PMF_FFMPEG_DEC(object));
  g_array_unref(PMF_FFMPEG_DEC(object)->pending_ts);
  G_OBJECT_CLASS(pmf_ffmpeg_dec_parent_class)->finalize(object);
}

enum { PROP_0, PROP_THREADS, PROP_SKIP_FRAME, PROP_LOWRES };

// The frames "skip-frame" lets the decoder leave out, as libavcodec's discard levels.
GType skip_frame_get_type() {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {AVDISCARD_DEFAULT, "Skip nothing", "none"},
      {AVDISCARD_NONREF, "Skip non-reference frames", "non-ref"},
      {AVDISCARD_BIDIR, "Skip B-frames", "b-frames"},
      {AVDISCARD_NONINTRA, "Skip all but intra frames", "non-intra"},
      {AVDISCARD_NONKEY, "Skip all but key frames", "non-key"},
      {AVDISCARD_ALL, "Skip everything", "all"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfFFMpegDecSkipFrame", values));
  return GType(type);
}

// Application thread (or any, under the object lock).
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *dec = PMF_FFMPEG_DEC(object);
  pmf::object_lock(dec)->lock();
  switch (prop_id) {
    case PROP_THREADS:
      dec->threads = g_value_get_int(value);
      break;
    case PROP_SKIP_FRAME:
      dec->skip_frame = g_value_get_enum(value);
      break;
    case PROP_LOWRES:
      dec->lowres = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(dec)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *dec = PMF_FFMPEG_DEC(object);
  pmf::object_lock(dec)->lock();
  switch (prop_id) {
    case PROP_THREADS:
      g_value_set_int(value, dec->threads);
      break;
    case PROP_SKIP_FRAME:
      g_value_set_enum(value, dec->skip_frame);
      break;
    case PROP_LOWRES:
      g_value_set_int(value, dec->lowres);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(dec)->unlock();
}

// Class set-up of one decoder's type: its pads, details and properties.
void codec_class_init(gpointer g_class, gpointer class_data) noexcept {
  auto *klass = static_cast<PmfFFMpegDecClass *>(g_class);
  const auto *data = static_cast<const PmfFFMpegClassData *>(class_data);
  const PmfFFMpegCodec *codec = data->codec;
  klass->codec = codec;
  klass->decoder = data->av_codec;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          pmf_ffmpeg_codec_sink_caps(codec)));
  const bool video = klass->decoder->type == AVMEDIA_TYPE_VIDEO;
  pmf_element_class_add_static_pad_template(element_class,
                                            video ? &video_src_template : &audio_src_template);
  const gchar *longname = klass->decoder->long_name;
  gchar *details = g_strdup_printf("FFmpeg %s decoder", longname ? longname : klass->decoder->name);
  pmf_element_class_set_details_simple(element_class, details,
                                       video ? "Codec/Decoder/Video" : "Codec/Decoder/Audio",
                                       details, "Plumora developers <dev@plumora.invalid>");
  g_free(details);

  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_THREADS,
      g_param_spec_int("threads", "Threads", "Decoding threads (0 = one per processor)", 0, 64, 0,
                       flags));
  if (!video)
    return;
  g_object_class_install_property(
      object_class, PROP_SKIP_FRAME,
      g_param_spec_enum("skip-frame", "Skip frames", "Which frames to leave undecoded",
                        skip_frame_get_type(), AVDISCARD_DEFAULT, flags));
  if (klass->decoder->max_lowres > 0)
    g_object_class_install_property(
        object_class, PROP_LOWRES,
        g_param_spec_int("lowres", "Low resolution",
                         "Decode at 1/2^lowres of the picture size in each direction", 0,
                         klass->decoder->max_lowres, 0, flags));
}

void codec_instance_init(GTypeInstance *instance, gpointer) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *dec = PMF_FFMPEG_DEC(instance);
  dec->next_ts = dec->skip_last_ts = PMF_CLOCK_TIME_NONE;
  dec->pending_ts = g_array_new(FALSE, FALSE, sizeof(PmfClockTime));
  dec->discont = TRUE;
  dec->out_format = -1;
  dec->fps_d = 1;
  dec->par_n = dec->par_d = 1;
  dec->skip_frame = AVDISCARD_DEFAULT;
  dec->trim.restart(-1);
}

// The type of the element for |decoder| of |codec|, registered on first use.
GType codec_type(const PmfFFMpegCodec *codec, const AVCodec *decoder, const gchar *type_name) {
  return pmf_ffmpeg_codec_type(PMF_TYPE_FFMPEG_DEC, type_name, sizeof(PmfFFMpegDecClass),
                               codec_class_init, sizeof(PmfFFMpegDec), codec_instance_init, codec,
                               decoder);
}

}  // namespace

static void pmf_ffmpeg_dec_class_init(PmfFFMpegDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->start = start;
  decoder_class->stop = stop;
  decoder_class->set_format = set_format;
  decoder_class->handle_buffer = handle_buffer;
  decoder_class->drain = drain_at_end;
  decoder_class->flush = flush;
  decoder_class->finish_chunk = finish_chunk;
}

static void pmf_ffmpeg_dec_init(PmfFFMpegDec *) {}

GType pmf_ffmpeg_dec_type(enum AVCodecID codec_id) {
  const PmfFFMpegCodec *codec = pmf_ffmpeg_codec_find(codec_id);
  const AVCodec *decoder = codec ? avcodec_find_decoder(codec_id) : nullptr;
  if (!decoder)
    return G_TYPE_NONE;
  gchar *name = pmf_ffmpeg_factory_name("ffdec_", decoder);
  const GType type = codec_type(codec, decoder, name);
  g_free(name);
  return type;
}

gboolean pmf_ffmpeg_dec_register(PmfPlugin *plugin) {
  void *iter = nullptr;
  while (const AVCodec *decoder = av_codec_iterate(&iter)) {
    const PmfFFMpegCodec *codec =
        av_codec_is_decoder(decoder) ? pmf_ffmpeg_codec_find(decoder->id) : nullptr;
    if (!codec || !pmf_ffmpeg_codec_is_wrapped(decoder))
      continue;
    const bool preferred = avcodec_find_decoder(decoder->id) == decoder;
    const guint rank = preferred && !codec->decoded_by_tree ? PMF_RANK_PRIMARY : PMF_RANK_MARGINAL;
    gchar *name = pmf_ffmpeg_factory_name("ffdec_", decoder);
    const gboolean ok = pmf_element_register(plugin, name, rank, codec_type(codec, decoder, name));
    g_free(name);
    if (!ok)
      return FALSE;
  }
  return TRUE;
}
