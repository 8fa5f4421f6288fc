// The ffmpeg module's encoders over libavcodec.
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegenc.h"

#include <pmf/video/video.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegavc.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

#define PMF_CAT_DEFAULT pmf_ffmpeg_debug

// The base type is abstract because its class leaves codec and encoder NULL. Only the types made
// by codec_type fill them in, so code that reads them through class_of can rely on both being set.
G_DEFINE_ABSTRACT_TYPE(PmfFFMpegEnc, pmf_ffmpeg_enc, PMF_TYPE_ENCODER)

namespace {

// Ids start after PROP_0 because GObject reserves zero. The last two are installed for video
// encoders only.
enum {
  PROP_0,
  PROP_BITRATE,
  PROP_QUANTIZER,
  PROP_THREADS,
  PROP_OPTIONS,
  PROP_GOP_SIZE,
  PROP_MAX_BFRAMES,
};

const PmfFFMpegEncClass *class_of(PmfFFMpegEnc *enc) {
  return PMF_FFMPEG_ENC_GET_CLASS(enc);
}

bool is_video(const AVCodec *encoder) {
  return encoder->type == AVMEDIA_TYPE_VIDEO;
}

// The raw formats |encoder| takes that the framework describes, each with the encoder's first
// pixel format of it.
std::vector<std::pair<PmfVideoFormat, AVPixelFormat>> video_formats(const AVCodec *encoder) {
  std::vector<std::pair<PmfVideoFormat, AVPixelFormat>> formats;
  // An encoder that lists no pixel formats has a null pix_fmts, which ends the loop at once and
  // gives an empty result.
  for (const AVPixelFormat *f = encoder->pix_fmts; f && *f != AV_PIX_FMT_NONE; f++) {
    const PmfVideoFormat format = pmf_ffmpeg_pix_fmt_to_video_format(*f);
    // A format the framework has no name for starts out as known, so one test skips both it and
    // duplicates. Where two pixel formats map to the same raw format, the one the encoder lists
    // first is kept.
    bool known = format == PMF_VIDEO_FORMAT_UNKNOWN;
    for (const auto &[seen, pix_fmt] : formats)
      known = known || seen == format;
    if (!known)
      formats.emplace_back(format, *f);
  }
  return formats;
}

// The sample formats |encoder| takes that have raw caps, interleaved, each with the encoder's
// first (packed or planar) format of it.
std::vector<std::pair<AVSampleFormat, AVSampleFormat>> sample_formats(const AVCodec *encoder) {
  std::vector<std::pair<AVSampleFormat, AVSampleFormat>> formats;
  for (const AVSampleFormat *f = encoder->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; f++) {
    const AVSampleFormat packed = av_get_packed_sample_fmt(*f);
    // Starting as known leaves 64-bit integer samples out, as they get no raw caps. For the rest
    // the encoder's order decides: a list of planar float and then packed float gives one pair,
    // packed float for the caps with planar float for the encoder.
    bool known = packed == AV_SAMPLE_FMT_S64;
    for (const auto &[seen, sample_fmt] : formats)
      known = known || seen == packed;
    if (!known)
      formats.emplace_back(packed, *f);
  }
  return formats;
}

// The most channels |encoder| takes, 8 when it does not say.
int max_channels(const AVCodec *encoder) {
  int most = 0;
  // The layout list ends with an entry of zero channels, and a null list leaves the maximum at 0,
  // which becomes the fallback of 8.
  for (const AVChannelLayout *l = encoder->ch_layouts; l && l->nb_channels > 0; l++)
    most = MAX(most, l->nb_channels);
  return most > 0 ? most : 8;
}

// The raw audio caps |encoder| takes: its sample formats interleaved, at its sample rates.
PmfCaps *audio_sink_caps(const AVCodec *encoder) {
  PmfCaps *caps = pmf_caps_new_empty();
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  GValue rates = G_VALUE_INIT, channels = G_VALUE_INIT;
  // A zero-terminated rate list becomes a list value in the caps. Without one, the encoder is
  // taken to accept every positive rate.
  if (encoder->supported_samplerates) {
    g_value_init(&rates, PMF_TYPE_LIST);
    for (const int *r = encoder->supported_samplerates; *r; r++) {
      GValue rate = G_VALUE_INIT;
      g_value_init(&rate, G_TYPE_INT);
      g_value_set_int(&rate, *r);
      pmf_value_list_append_value(&rates, &rate);
      g_value_unset(&rate);
    }
  } else {
    g_value_init(&rates, PMF_TYPE_INT_RANGE);
    pmf_value_set_int_range(&rates, 1, G_MAXINT);
  }
  const int most = max_channels(encoder);
  // An encoder limited to one channel gets the plain integer 1 instead of a range from 1 to 1.
  if (most > 1) {
    g_value_init(&channels, PMF_TYPE_INT_RANGE);
    pmf_value_set_int_range(&channels, 1, most);
  } else {
    g_value_init(&channels, G_TYPE_INT);
    g_value_set_int(&channels, 1);
  }
  for (const auto &[packed, sample_fmt] : sample_formats(encoder)) {
    // The rate of 1 and the mono layout only serve to build caps with the right format fields.
    // Both are overwritten below with what the encoder takes.
    PmfCaps *one = pmf_ffmpeg_audio_caps(packed, 1, &mono);
    if (!one)
      continue;
    PmfStructure *s = pmf_caps_get_structure(one, 0);
    pmf_structure_set_value(s, "rate", &rates);
    pmf_structure_set_value(s, "channels", &channels);
    pmf_caps_append(caps, one);
  }
  g_value_unset(&rates);
  g_value_unset(&channels);
  return caps;
}

// The raw caps |encoder| takes, empty for none.
PmfCaps *sink_caps_of(const AVCodec *encoder) {
  if (!is_video(encoder))
    return audio_sink_caps(encoder);
  std::vector<PmfVideoFormat> formats;
  for (const auto &[format, pix_fmt] : video_formats(encoder))
    formats.push_back(format);
  return formats.empty()
             ? pmf_caps_new_empty()
             : pmf_video_format_new_template_caps(formats.data(), guint(formats.size()));
}

// The codec's media type with the fixed fields it has on the codec list, where H.264 goes out
// as "avc" access units and AAC as raw frames; then |context|'s layout and headers.
PmfCaps *src_caps_of(PmfFFMpegEnc *enc) {
  const PmfFFMpegEncClass *klass = class_of(enc);
  const AVCodecContext *context = enc->context;
  PmfCaps *listed = pmf_caps_from_string(klass->codec->caps);
  // Only the first structure of the listed caps is copied, since the source caps must describe a
  // single stream even where the list gives several alternatives.
  PmfCaps *caps = pmf_caps_new_full(pmf_structure_copy(pmf_caps_get_structure(listed, 0)), NULL);
  pmf_caps_unref(listed);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // A copy, so that the H.264 conversion below leaves the context's extradata as it is.
  // open_encoder and with_headers read that too.
  std::vector<guint8> header(context->extradata, context->extradata + context->extradata_size);
  switch (klass->codec->codec_id) {
    case AV_CODEC_ID_H264:
      pmf_structure_set(s, "stream-format", G_TYPE_STRING, "avc", "alignment", G_TYPE_STRING, "au",
                        NULL);
      // H.264 headers in avcC form begin with the version byte 1, while Annex B begins with a
      // start code, whose first byte is 0. Headers starting 00 00 00 01 are converted, and those
      // starting 01 are passed on unchanged.
      if (!header.empty() && header[0] != 1)
        header = pmf_ffmpeg_avcc_from_annexb(header);
      break;
    case AV_CODEC_ID_AAC:
      pmf_structure_set(s, "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING, "raw",
                        "framed", G_TYPE_BOOLEAN, TRUE, NULL);
      break;
    default:
      break;
  }
  if (is_video(klass->encoder)) {
    pmf_structure_set(s, "width", G_TYPE_INT, context->width, "height", G_TYPE_INT, context->height,
                      NULL);
    // A numerator of zero means the input gave no usable rate, so the field is left out instead of
    // claiming 0 pictures a second.
    if (context->framerate.num > 0)
      pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION, context->framerate.num,
                        context->framerate.den, NULL);
    if (context->sample_aspect_ratio.num > 0)
      pmf_structure_set(s, "pixel-aspect-ratio", PMF_TYPE_FRACTION,
                        context->sample_aspect_ratio.num, context->sample_aspect_ratio.den, NULL);
  } else {
    pmf_structure_set(s, "rate", G_TYPE_INT, context->sample_rate, "channels", G_TYPE_INT,
                      context->ch_layout.nb_channels, NULL);
  }
  if (!header.empty()) {
    PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(header.size()));
    std::memcpy(PMF_BUFFER_DATA(codec_data), header.data(), header.size());
    pmf_structure_set(s, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
    pmf_buffer_unref(codec_data);
  }
  return caps;
}

// May be called at any time, also twice or before anything was opened, as the libav free functions
// accept NULL and reset the pointers. Whatever the encoder and the adapter still hold is
// discarded, so a caller that wants it must drain first. sink_caps is kept on purpose:
// handle_buffer reopens from it after a flush.
void close_encoder(PmfFFMpegEnc *enc) {
  avcodec_free_context(&enc->context);
  av_frame_free(&enc->frame);
  av_packet_free(&enc->packet);
  pmf_adapter_clear(enc->adapter);
  // With no base time, the next audio buffer sets a new origin, which must go together with the
  // sample count starting again at 0.
  enc->base_time = PMF_CLOCK_TIME_NONE;
  enc->next_pts = 0;
}

// Sets the properties on |context| and returns the codec's own options (transfer full, NULL for
// none). Streaming thread.
AVDictionary *apply_properties(PmfFFMpegEnc *enc, AVCodecContext *context) {
  AVDictionary *options = nullptr;
  pmf::object_lock(enc)->lock();
  // Each property is copied only when it was set. Otherwise the default that
  // avcodec_alloc_context3 put in the context stays.
  if (enc->bitrate > 0)
    context->bit_rate = enc->bitrate;
  if (enc->gop_size >= 0)
    context->gop_size = enc->gop_size;
  if (enc->max_bframes >= 0)
    context->max_b_frames = enc->max_bframes;
  if (enc->quantizer >= 0) {
    // The flag makes the codec work at constant quality, and encode_picture tests it to set the
    // quality of each picture.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // libavcodec measures quality in lambda units, 118 to one quantizer step. A quantizer of 2.2
    // gives 259.6, and adding 0.5 before the cut to an integer rounds it to 260.
    context->global_quality = int(FF_QP2LAMBDA * enc->quantizer + 0.5);
  }
  context->thread_count = enc->threads > 0 ? enc->threads : pmf_ffmpeg_auto_max_threads();
  // The text is copied under the lock because set_property may free the string as soon as the lock
  // is released. Parsing and posting the warning then happen without holding it.
  gchar *text = g_strdup(enc->options);
  pmf::object_lock(enc)->unlock();
  // The text "a=1:b=2" gives two entries. Text that cannot be read only brings a warning, and
  // opening goes on with the entries read before the bad one.
  if (text && *text && av_dict_parse_string(&options, text, "=", ":", 0) < 0)
    PMF_ELEMENT_WARNING(enc, LIBRARY, SETTINGS, (NULL), ("cannot read the options \"%s\"", text));
  g_free(text);
  return options;
}

// Sets the input's layout on |context| from |caps|; FALSE when they describe none the encoder
// takes. Streaming thread.
bool layout_from_caps(PmfFFMpegEnc *enc, PmfCaps *caps, AVCodecContext *context) {
  const AVCodec *encoder = class_of(enc)->encoder;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (is_video(encoder)) {
    PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
    gint width = 0, height = 0, fps_n = 0, fps_d = 1, par_n = 1, par_d = 1;
    if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
      return false;
    // Cleared first, since a value from earlier caps would otherwise pass the test below for a
    // format this encoder does not take.
    enc->pix_fmt = AV_PIX_FMT_NONE;
    for (const auto &[known, pix_fmt] : video_formats(encoder)) {
      if (known == format)
        enc->pix_fmt = pix_fmt;
    }
    if (enc->pix_fmt == AV_PIX_FMT_NONE)
      return false;
    enc->video_format = format;
    context->pix_fmt = enc->pix_fmt;
    context->width = width;
    context->height = height;
    // With a known rate one tick of the time base is one picture: 30000/1001 pictures a second
    // give a time base of 1001/30000. A missing rate or one of 0/1 takes the other branch.
    if (pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d) && fps_n > 0 && fps_d > 0) {
      context->framerate = AVRational{fps_n, fps_d};
      context->time_base = AVRational{fps_d, fps_n};
    } else {
      // Without a frame rate, pictures are timed on a 90 kHz clock, so a timestamp of one second
      // becomes 90000.
      context->time_base = AVRational{1, 90000};
    }
    // When the caps give no valid ratio the context's stays unset, and src_caps_of then leaves the
    // field out as well.
    if (pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d) && par_n > 0 &&
        par_d > 0)
      context->sample_aspect_ratio = AVRational{par_n, par_d};
    return true;
  }
  const AVSampleFormat packed = pmf_ffmpeg_caps_to_sample_fmt(caps);
  gint rate = 0, channels = 0;
  if (!pmf_structure_get_int(s, "rate", &rate) || rate <= 0 ||
      !pmf_structure_get_int(s, "channels", &channels) || channels <= 0 || channels > 64)
    return false;
  context->sample_fmt = AV_SAMPLE_FMT_NONE;
  for (const auto &[known, sample_fmt] : sample_formats(encoder)) {
    // The caps always describe interleaved samples, but the encoder may want the planar form of
    // the same type. encode_samples rearranges them in that case.
    if (known == packed)
      context->sample_fmt = sample_fmt;
  }
  if (context->sample_fmt == AV_SAMPLE_FMT_NONE)
    return false;
  context->sample_rate = rate;
  // One tick is one sample frame, which lets encode_samples use its running sample count directly
  // as the pts.
  context->time_base = AVRational{1, rate};
  av_channel_layout_default(&context->ch_layout, channels);
  // Size of one interleaved sample frame in the input, for example 8 bytes for stereo float. It
  // divides the adapter's bytes into sample frames and is the stride when channels are split into
  // planes.
  enc->unit_size = channels * av_get_bytes_per_sample(packed);
  return true;
}

// Opens the encoder for input of |caps| and sets the source caps; FALSE with the error posted
// when libavcodec or downstream refuses. Streaming thread.
bool open_encoder(PmfFFMpegEnc *enc, PmfCaps *caps) {
  const PmfFFMpegEncClass *klass = class_of(enc);
  AVCodecContext *context = avcodec_alloc_context3(klass->encoder);
  if (!context) {
    PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, (NULL), ("no memory for an encoder"));
    return false;
  }
  // The layout has to be on the context before avcodec_open2, which checks it and derives the
  // headers and the frame size from it.
  if (!layout_from_caps(enc, caps, context)) {
    avcodec_free_context(&context);
    return false;
  }
  // The headers go into the caps, where the muxers of files look for them, and video headers
  // stay in band too, for streams that start anywhere (MPEG transport streams): the MPEG-1/2
  // encoders repeat them themselves, and MPEG-4 part 2 key frames go out after them.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary *options = apply_properties(enc, context);
  // avcodec_open2 removes the options it recognises from the dictionary, so whatever remains
  // afterwards is unknown to this encoder.
  const int status = avcodec_open2(context, klass->encoder, &options);
  // An empty key with this flag matches any entry, so this finds the first one left over, or NULL
  // when all were used.
  const AVDictionaryEntry *unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (status >= 0 && unused)
    PMF_ELEMENT_WARNING(enc, LIBRARY, SETTINGS, (NULL),
                        ("the %s encoder has no option \"%s\"", klass->encoder->name, unused->key));
  // The warning above prints a key that belongs to the dictionary, so the dictionary can only be
  // freed after it.
  av_dict_free(&options);
  if (status < 0) {
    // The failed context was never stored, so enc->context stays NULL and the next buffer makes
    // handle_buffer try again.
    avcodec_free_context(&context);
    PMF_ELEMENT_ERROR(enc, LIBRARY, SETTINGS,
                      ("Failed to open the %s encoder", klass->encoder->name),
                      ("%s", PmfFFMpegErrorText(status).text));
    return false;
  }
  // Stored before the source caps are made, because src_caps_of reads the size, rate and headers
  // from enc->context.
  enc->context = context;
  enc->frame = av_frame_alloc();
  enc->packet = av_packet_alloc();
  enc->headers_before_keys = klass->codec->codec_id == AV_CODEC_ID_MPEG4;
  // Set when the H.264 headers are absent or not in avcC form. The packets are then taken to be
  // Annex B, and receive_packets turns their start codes into lengths to match the "avc" caps.
  enc->avc = klass->codec->codec_id == AV_CODEC_ID_H264 &&
             !(context->extradata_size > 0 && context->extradata[0] == 1);
  // Every opening starts a new run of output, so the first packet after a flush or a change of
  // caps is marked DISCONT too.
  enc->discont = TRUE;
  PmfCaps *src_caps = src_caps_of(enc);
  const gboolean ok = pmf_encoder_set_src_caps(PMF_ENCODER(enc), src_caps);
  pmf_caps_unref(src_caps);
  if (!ok) {
    // Closing again keeps the rule that an open context means the source caps were accepted.
    close_encoder(enc);
    return false;
  }
  PMF_DEBUG_OBJECT(enc, "opened %s with %d threads", klass->encoder->name, context->thread_count);
  return true;
}

// The time of |pts| in the context's time base.
PmfClockTime time_of(PmfFFMpegEnc *enc, int64_t pts) {
  // Also used for durations. With a time base of 1001/30000, a pts of 30 is 1.001 seconds.
  // Negative values become 0, since the clock time is unsigned.
  const AVRational tb = enc->context->time_base;
  if (pts < 0)
    return 0;
  return pmf_util_uint64_scale(guint64(pts), PMF_SECOND * guint64(tb.num), guint64(tb.den));
}

// |packet| after the codec's headers, where it does not start with them; else empty.
std::vector<guint8> with_headers(const AVCodecContext *context, std::span<const guint8> packet) {
  const std::span<const guint8> headers(context->extradata, std::size_t(context->extradata_size));
  // An empty result tells receive_packets to send the packet as it is, either because there are no
  // headers or because the packet already begins with them. The size is compared first so that a
  // packet shorter than the headers is not read past its end.
  if (headers.empty() || (packet.size() >= headers.size() &&
                          std::equal(headers.begin(), headers.end(), packet.begin())))
    return {};
  std::vector<guint8> out(headers.begin(), headers.end());
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

// Pushes every packet the encoder has ready. Streaming thread.
PmfFlowReturn receive_packets(PmfFFMpegEnc *enc) {
  AVCodecContext *context = enc->context;
  const bool video = is_video(class_of(enc)->encoder);
  for (;;) {
    const int status = avcodec_receive_packet(context, enc->packet);
    // EAGAIN means the encoder wants more input and EOF that it is fully drained. Both are the
    // normal way out of the loop.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
      return PMF_FLOW_OK;
    if (status < 0) {
      PMF_ELEMENT_ERROR(enc, STREAM, ENCODE, (NULL), ("%s", PmfFFMpegErrorText(status).text));
      return PMF_FLOW_ERROR;
    }
    const std::span<const guint8> data(enc->packet->data, std::size_t(enc->packet->size));
    std::vector<guint8> rewritten;
    if (enc->avc)
      rewritten = pmf_ffmpeg_lengths_from_annexb(data);
    else if (enc->headers_before_keys && (enc->packet->flags & AV_PKT_FLAG_KEY))
      rewritten = with_headers(context, data);
    // An empty result means different things in the two cases. From with_headers it says to use
    // the packet unchanged, but for avc it is used even when empty, as the Annex B bytes would not
    // match the caps.
    const std::span<const guint8> out_data =
        enc->avc || !rewritten.empty() ? std::span<const guint8>(rewritten) : data;
    PmfBuffer *out = pmf_buffer_new_and_alloc(guint(out_data.size()));
    if (!out_data.empty())
      std::memcpy(PMF_BUFFER_DATA(out), out_data.data(), out_data.size());
    // Audio counts from the first sample of the input. Packets that hold only the codec's
    // priming (whole frames of it, as AAC's 1024 samples) go out without a time, which the
    // muxers place before the start; priming that fills no whole frame is counted in the
    // first packet's time.
    const int64_t whole_frames =
        !video && context->frame_size > 0
            ? context->initial_padding / context->frame_size * context->frame_size
            : 0;
    // With a frame size of 1024 and a padding of 1024 the shift is 0: a first packet at -1024
    // stays untimed and the next, at 0, starts at the base time. With frames of 1152 and a padding
    // of 1105 no whole frame is priming, so the shift of 1105 moves a first packet at -1105 to 0.
    const int64_t shift = video ? 0 : context->initial_padding - whole_frames;
    if (enc->packet->pts != AV_NOPTS_VALUE && enc->packet->pts + shift >= 0) {
      const PmfClockTime ts = time_of(enc, enc->packet->pts + shift);
      // Audio pts count samples from 0, so the time of the first input buffer is added. Video pts
      // were converted from the buffers' own timestamps and are already stream times.
      PMF_BUFFER_TIMESTAMP(out) =
          PMF_CLOCK_TIME_IS_VALID(enc->base_time) && !video ? enc->base_time + ts : ts;
    }
    if (enc->packet->duration > 0)
      PMF_BUFFER_DURATION(out) = time_of(enc, enc->packet->duration);
    if (!(enc->packet->flags & AV_PKT_FLAG_KEY))
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
    if (enc->discont) {
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
      enc->discont = FALSE;
    }
    // Released before the push so that a return on a failed push leaves the packet empty for the
    // next call. out_data may point into it and must not be read after this.
    av_packet_unref(enc->packet);
    const PmfFlowReturn ret = pmf_encoder_push(PMF_ENCODER(enc), out);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Sends |frame| (NULL: the end of the stream) and pushes what comes out. Streaming thread.
PmfFlowReturn send_frame(PmfFFMpegEnc *enc, const AVFrame *frame) {
  // Each frame sent is followed by reading all packets that are ready, which keeps room in the
  // encoder for the next one.
  const int status = avcodec_send_frame(enc->context, frame);
  // EOF here means the encoder was already told that the stream ended, for example by drain_at_end
  // before set_format drains again. That is not an error, and receive_packets then finds nothing
  // more.
  if (status < 0 && status != AVERROR_EOF) {
    PMF_ELEMENT_ERROR(enc, STREAM, ENCODE,
                      ("Failed to encode %s data", class_of(enc)->encoder->name),
                      ("%s", PmfFFMpegErrorText(status).text));
    return PMF_FLOW_ERROR;
  }
  return receive_packets(enc);
}

// Encodes the picture in |in|. Streaming thread.
PmfFlowReturn encode_picture(PmfFFMpegEnc *enc, PmfBuffer *in) {
  AVCodecContext *context = enc->context;
  const int size = pmf_video_format_get_size(enc->video_format, context->width, context->height);
  // The planes set up below point straight into the buffer, so a shorter one would make the
  // encoder read beyond its end.
  if (PMF_BUFFER_SIZE(in) < guint(size)) {
    PMF_ELEMENT_ERROR(enc, STREAM, FORMAT, (NULL),
                      ("picture of %u bytes, %d expected", PMF_BUFFER_SIZE(in), size));
    return PMF_FLOW_ERROR;
  }
  PmfAVPicture picture{};
  pmf_ffmpeg_layout_picture(enc->video_format, enc->pix_fmt, context->width, context->height,
                            PMF_BUFFER_DATA(in), &picture);
  AVFrame *frame = enc->frame;
  av_frame_unref(frame);
  frame->format = enc->pix_fmt;
  frame->width = context->width;
  frame->height = context->height;
  // A fixed quantizer applies per picture.
  if (context->flags & AV_CODEC_FLAG_QSCALE)
    frame->quality = context->global_quality;
  // libavcodec copies a frame it does not hold a reference on before keeping it.
  for (int p = 0; p < 4; p++) {
    frame->data[p] = picture.data[p];
    frame->linesize[p] = picture.linesize[p];
  }
  // Rounding to the nearest tick matters, as timestamps are often cut to whole nanoseconds. At 30
  // pictures a second the second picture comes at 33333333 ns, or 0.99999999 ticks: rounded it is
  // 1, cut off it would be 0 and repeat the first picture's pts.
  frame->pts = PMF_BUFFER_TIMESTAMP_IS_VALID(in)
                   ? int64_t(pmf_util_uint64_scale_round(
                         PMF_BUFFER_TIMESTAMP(in), guint64(context->time_base.den),
                         PMF_SECOND * guint64(context->time_base.num)))
                   : AV_NOPTS_VALUE;
  const PmfFlowReturn ret = send_frame(enc, frame);
  // The frame only borrowed the memory of the input buffer, which handle_buffer releases after
  // this call. Clearing the pointers keeps the reused frame from pointing at freed memory.
  for (auto &plane : frame->data)
    plane = nullptr;
  return ret;
}

// Sends |samples| sample frames from the adapter (padded with silence to |padded|). Streaming
// thread.
PmfFlowReturn encode_samples(PmfFFMpegEnc *enc, int samples, int padded) {
  AVCodecContext *context = enc->context;
  AVFrame *frame = enc->frame;
  av_frame_unref(frame);
  frame->format = context->sample_fmt;
  frame->nb_samples = padded;
  frame->sample_rate = context->sample_rate;
  // av_frame_get_buffer works out the size from the format, sample count and channel layout, so
  // all three have to be set before it.
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
      av_frame_get_buffer(frame, 0) < 0) {
    PMF_ELEMENT_ERROR(enc, RESOURCE, FAILED, (NULL), ("no memory for a frame"));
    return PMF_FLOW_ERROR;
  }
  // The whole frame is filled first, so whatever the copy below does not cover stays silent. The
  // silent value depends on the format: unsigned 8-bit samples have it at 128, not 0.
  av_samples_set_silence(frame->extended_data, 0, padded, context->ch_layout.nb_channels,
                         context->sample_fmt);
  const guint bytes = guint(samples * enc->unit_size);
  const guint8 *from = pmf_adapter_peek(enc->adapter, bytes);
  // Splits the interleaved input into one plane a channel. For 16-bit stereo, unit_size is 4 and
  // width 2, so sample 3 of channel 1 is read at byte 3 * 4 + 2 = 14 and written at byte 6 of the
  // second plane. extended_data is used because data has only eight pointers.
  if (av_sample_fmt_is_planar(context->sample_fmt)) {
    const int channels = context->ch_layout.nb_channels;
    const std::size_t width = std::size_t(av_get_bytes_per_sample(context->sample_fmt));
    for (int c = 0; c < channels; c++) {
      guint8 *to = frame->extended_data[c];
      for (std::size_t i = 0; i < std::size_t(samples); i++)
        std::memcpy(to + i * width, from + i * std::size_t(enc->unit_size) + std::size_t(c) * width,
                    width);
    }
  } else {
    std::memcpy(frame->extended_data[0], from, bytes);
  }
  // Only now, as the pointer from the peek refers to the adapter's memory and is used up to the
  // copy above.
  pmf_adapter_flush(enc->adapter, bytes);
  frame->pts = enc->next_pts;
  // Counts real samples only, so silence added to fill a frame does not move the time line.
  enc->next_pts += samples;
  return send_frame(enc, frame);
}

// Encodes the whole frames of samples gathered so far; at the end of the stream, |last|, the
// rest too. Streaming thread.
PmfFlowReturn encode_gathered(PmfFFMpegEnc *enc, bool last) {
  AVCodecContext *context = enc->context;
  // Zero stands for an encoder that takes frames of any length; everything gathered then goes out
  // as one frame.
  const int frame_size = context->frame_size > 0 ? context->frame_size : 0;
  for (;;) {
    const int available = int(pmf_adapter_available(enc->adapter) / guint(enc->unit_size));
    // With frames of 1024 and 2500 samples gathered, two frames go out and 452 samples wait for
    // more input. At the end of the stream those 452 are sent as well. Bytes that fill no whole
    // sample frame do not count as available.
    if (available == 0 || (frame_size > 0 && available < frame_size && !last))
      return PMF_FLOW_OK;
    const int samples = frame_size > 0 ? MIN(available, frame_size) : available;
    // A short last frame goes as it is where the codec allows it, else filled with silence.
    const bool short_ok = enc->context->codec->capabilities &
                          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int padded = frame_size > 0 && !short_ok ? frame_size : samples;
    const PmfFlowReturn ret = encode_samples(enc, samples, padded);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Encodes what is gathered and drains the encoder. Streaming thread.
PmfFlowReturn drain(PmfFFMpegEnc *enc) {
  // Before the first opening, after a flush or after a failed opening there is nothing to drain.
  if (!enc->context)
    return PMF_FLOW_OK;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (!is_video(class_of(enc)->encoder))
    ret = encode_gathered(enc, true);
  // The NULL frame must come after the gathered samples, since the encoder takes no input once it
  // is draining. If encoding them failed, the drain is skipped and that result returned.
  if (ret == PMF_FLOW_OK)
    ret = send_frame(enc, nullptr);
  return ret;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfEncoder *base, PmfBuffer *in) noexcept {
  auto *enc = PMF_FFMPEG_ENC(base);
  // Normally set_format has opened the encoder. This opens it again after a flush or a failed
  // attempt, from the caps that were kept.
  if (!enc->context && (!enc->sink_caps || !open_encoder(enc, enc->sink_caps))) {
    pmf_buffer_unref(in);
    if (!enc->sink_caps)
      PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("no caps before the first buffer"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PmfFlowReturn ret;
  if (is_video(class_of(enc)->encoder)) {
    ret = encode_picture(enc, in);
  } else {
    // Only the first audio buffer's timestamp is used, or 0 when it has none. Later output times
    // follow from the number of samples encoded since.
    if (!PMF_CLOCK_TIME_IS_VALID(enc->base_time))
      enc->base_time = PMF_BUFFER_TIMESTAMP_IS_VALID(in) ? PMF_BUFFER_TIMESTAMP(in) : 0;
    // The adapter gets its own reference, because the one this function was given is dropped below
    // for audio and video alike.
    pmf_adapter_push(enc->adapter, pmf_buffer_ref(in));
    ret = encode_gathered(enc, false);
  }
  pmf_buffer_unref(in);
  return ret;
}

// Streaming thread.
gboolean set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_FFMPEG_ENC(base);
  // Repeated caps leave the running encoder alone. Reopening would end its prediction and
  // buffering for no reason.
  if (enc->context && enc->sink_caps && pmf_caps_is_equal(enc->sink_caps, caps))
    return TRUE;
  // Has to come before the close, which discards held data, and before the new source caps are
  // set, so that the old format's last packets go out under the old caps.
  drain(enc);
  close_encoder(enc);
  if (enc->sink_caps)
    pmf_caps_unref(enc->sink_caps);
  // Kept even if the opening below fails, so that handle_buffer can try again with the same caps.
  enc->sink_caps = pmf_caps_ref(caps);
  return open_encoder(enc, caps);
}

// The end of the stream. Streaming thread.
void drain_at_end(PmfEncoder *base) noexcept {
  drain(PMF_FFMPEG_ENC(base));
}

// The end of a flush: what the encoder held belongs before it, and the encoder opens afresh
// with the next buffer. Streaming thread.
void flush(PmfEncoder *base) noexcept {
  // Nothing is pushed here. The gathered samples and the base time go too, so the first audio
  // buffer after the flush sets the new origin.
  close_encoder(PMF_FFMPEG_ENC(base));
}

// Application thread, after the pads stopped.
gboolean stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_FFMPEG_ENC(base);
  close_encoder(enc);
  // Unlike a flush, stopping forgets the caps, so after a restart set_format has to run again
  // before the first buffer.
  if (enc->sink_caps) {
    pmf_caps_unref(enc->sink_caps);
    enc->sink_caps = nullptr;
  }
  return TRUE;
}

// The encoder is closed while the adapter still exists, as close_encoder clears it. The options
// are freed without the lock because nobody else can hold a reference at this point, and the
// parent's finalize must come last since it frees the instance.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *enc = PMF_FFMPEG_ENC(object);
  close_encoder(enc);
  if (enc->sink_caps)
    pmf_caps_unref(enc->sink_caps);
  g_object_unref(enc->adapter);
  g_free(enc->options);
  G_OBJECT_CLASS(pmf_ffmpeg_enc_parent_class)->finalize(object);
}

// Any thread.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *enc = PMF_FFMPEG_ENC(object);
  // The lock keeps apply_properties from reading half-changed settings. A new value does not touch
  // an open encoder; it applies when one is next opened.
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_BITRATE:
      enc->bitrate = g_value_get_int(value);
      break;
    case PROP_QUANTIZER:
      enc->quantizer = g_value_get_double(value);
      break;
    case PROP_THREADS:
      enc->threads = g_value_get_int(value);
      break;
    case PROP_OPTIONS:
      g_free(enc->options);
      enc->options = g_value_dup_string(value);
      break;
    case PROP_GOP_SIZE:
      enc->gop_size = g_value_get_int(value);
      break;
    case PROP_MAX_BFRAMES:
      enc->max_bframes = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

// Any thread.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *enc = PMF_FFMPEG_ENC(object);
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_BITRATE:
      g_value_set_int(value, enc->bitrate);
      break;
    case PROP_QUANTIZER:
      g_value_set_double(value, enc->quantizer);
      break;
    case PROP_THREADS:
      g_value_set_int(value, enc->threads);
      break;
    case PROP_OPTIONS:
      // The value takes its own copy of the string while the lock is held, so a later set_property
      // can free the original.
      g_value_set_string(value, enc->options);
      break;
    case PROP_GOP_SIZE:
      g_value_set_int(value, enc->gop_size);
      break;
    case PROP_MAX_BFRAMES:
      g_value_set_int(value, enc->max_bframes);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

// The properties are not construct properties, so GObject does not store these defaults in the
// instance. They must match what codec_instance_init sets, or zero where it sets nothing.
void install_properties(GObjectClass *object_class, bool video) {
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Bit rate", "Target bit rate in bit/s (0 = the codec's default)",
                       0, G_MAXINT, 0, flags));
  g_object_class_install_property(
      object_class, PROP_QUANTIZER,
      g_param_spec_double("quantizer", "Quantizer",
                          "Constant quantizer or quality of the codec's scale (-1 = none)", -1,
                          1024, -1, flags));
  g_object_class_install_property(
      object_class, PROP_THREADS,
      g_param_spec_int("threads", "Threads", "Encoding threads (0 = one per processor)", 0, 64, 0,
                       flags));
  g_object_class_install_property(
      object_class, PROP_OPTIONS,
      g_param_spec_string("options", "Options",
                          "The codec's own options, key=value pairs separated by ':'", nullptr,
                          flags));
  // Audio types lack the two properties below. Their fields stay at -1, which apply_properties
  // skips.
  if (!video)
    return;
  g_object_class_install_property(
      object_class, PROP_GOP_SIZE,
      g_param_spec_int("gop-size", "GOP size",
                       "Pictures from one key frame to the next (-1 = the codec's default)", -1,
                       G_MAXINT, -1, flags));
  g_object_class_install_property(
      object_class, PROP_MAX_BFRAMES,
      g_param_spec_int("max-bframes", "Max B-Frames",
                       "Maximum B-frames in a row (-1 = the codec's default)", -1, 16, -1, flags));
}

// Class set-up of one encoder's type: its pads, details and properties.
void codec_class_init(gpointer g_class, gpointer class_data) noexcept {
  auto *klass = static_cast<PmfFFMpegEncClass *>(g_class);
  const auto *data = static_cast<const PmfFFMpegClassData *>(class_data);
  // Runs once for each encoder's type. Both fields are set first because the pad templates and
  // properties below depend on the encoder.
  klass->codec = data->codec;
  klass->encoder = data->av_codec;
  const bool video = is_video(klass->encoder);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, sink_caps_of(klass->encoder)));
  // The template keeps all the alternatives of the codec list; src_caps_of narrows them to one
  // once the encoder is open.
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string(data->codec->caps)));
  const gchar *longname = klass->encoder->long_name;
  gchar *details = g_strdup_printf("FFmpeg %s encoder", longname ? longname : klass->encoder->name);
  pmf_element_class_set_details_simple(element_class, details,
                                       video ? "Codec/Encoder/Video" : "Codec/Encoder/Audio",
                                       details, "Plumora developers <dev@plumora.invalid>");
  g_free(details);
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // The handlers are set on each encoder's class, next to the properties it installs. finalize and
  // the base encoder's methods are inherited from the abstract class.
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  install_properties(object_class, video);
}

// Sets only the fields whose starting value is not zero, as GObject clears the instance memory.
// The lock is not needed since no other thread knows the object yet.
void codec_instance_init(GTypeInstance *instance, gpointer) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *enc = PMF_FFMPEG_ENC(instance);
  enc->adapter = pmf_adapter_new();
  enc->base_time = PMF_CLOCK_TIME_NONE;
  enc->pix_fmt = AV_PIX_FMT_NONE;
  // Here 0 can be a real choice, such as no B-frames, so -1 marks the settings as not given.
  enc->gop_size = enc->max_bframes = -1;
  enc->quantizer = -1;
}

// The type of the element for |encoder| of |codec|, registered on first use.
GType codec_type(const PmfFFMpegCodec *codec, const AVCodec *encoder, const gchar *type_name) {
  return pmf_ffmpeg_codec_type(PMF_TYPE_FFMPEG_ENC, type_name, sizeof(PmfFFMpegEncClass),
                               codec_class_init, sizeof(PmfFFMpegEnc), codec_instance_init, codec,
                               encoder);
}

// Whether |encoder| takes raw media the framework describes.
bool takes_known_media(const AVCodec *encoder) {
  // An encoder that fails this test would get an empty sink template and could never be linked.
  return is_video(encoder) ? !video_formats(encoder).empty() : !sample_formats(encoder).empty();
}

}  // namespace

static void pmf_ffmpeg_enc_class_init(PmfFFMpegEncClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->stop = stop;
  encoder_class->set_format = set_format;
  encoder_class->handle_buffer = handle_buffer;
  encoder_class->drain = drain_at_end;
  encoder_class->flush = flush;
}

// Empty because codec_instance_init of the concrete type sets up the whole instance.
static void pmf_ffmpeg_enc_init(PmfFFMpegEnc *) {}

gboolean pmf_ffmpeg_enc_register(PmfPlugin *plugin) {
  void *iter = nullptr;
  while (const AVCodec *encoder = av_codec_iterate(&iter)) {
    const PmfFFMpegCodec *codec =
        av_codec_is_encoder(encoder) ? pmf_ffmpeg_codec_find(encoder->id) : nullptr;
    // Codecs whose packets carry the framing of a container (DVD LPCM) have no encoder here.
    if (!codec || codec->packet_skip > 0 || !pmf_ffmpeg_codec_is_wrapped(encoder) ||
        !takes_known_media(encoder))
      continue;
    // The same name serves for the GType and for the factory, so it has to be unique for each
    // encoder, not only for each codec.
    gchar *name = pmf_ffmpeg_factory_name("ffenc_", encoder);
    const gboolean ok =
        pmf_element_register(plugin, name, PMF_RANK_NONE, codec_type(codec, encoder, name));
    g_free(name);
    // The first failure ends the registration. Encoders registered before it are not taken back.
    if (!ok)
      return FALSE;
  }
  return TRUE;
}
