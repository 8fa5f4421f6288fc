// The codecs the ffmpeg module decodes and the translation between caps and libavcodec.
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegcodecmap.h"

#include <cstring>
#include <vector>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

// Codecs with a dedicated element in the tree (Vorbis, Theora, FLAC, JPEG, Speex, VP8) are not
// listed: those elements take them.
// MPEG-1 and MPEG-2 video come from program and transport stream demuxers in packets that
// split and join pictures: libavcodec's parser frames them.
const PmfFFMpegCodec pmf_ffmpeg_codecs[] = {
    {AV_CODEC_ID_MPEG1VIDEO, "video/mpeg, mpegversion = (int) 1, systemstream = (boolean) false", 0,
     TRUE},
    {AV_CODEC_ID_MPEG2VIDEO, "video/mpeg, mpegversion = (int) 2, systemstream = (boolean) false", 0,
     TRUE},
    {AV_CODEC_ID_MPEG4, "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false", 0,
     FALSE},
    {AV_CODEC_ID_H263, "video/x-h263, variant = (string) itu", 0, FALSE},
    {AV_CODEC_ID_H264, "video/x-h264", 0, FALSE},
    {AV_CODEC_ID_DIRAC, "video/x-dirac", 0, FALSE},
    {AV_CODEC_ID_PNG, "image/png", 0, TRUE},
    {AV_CODEC_ID_MP1, "audio/mpeg, mpegversion = (int) 1, layer = (int) 1", 0, FALSE},
    {AV_CODEC_ID_MP2, "audio/mpeg, mpegversion = (int) 1, layer = (int) 2", 0, FALSE},
    {AV_CODEC_ID_MP3, "audio/mpeg, mpegversion = (int) 1, layer = (int) 3", 0, FALSE},
    {AV_CODEC_ID_AC3, "audio/x-ac3; audio/ac3", 0, FALSE},
    {AV_CODEC_ID_EAC3, "audio/x-eac3", 0, FALSE},
    {AV_CODEC_ID_DTS, "audio/x-dts", 0, FALSE},
    {AV_CODEC_ID_AAC, "audio/mpeg, mpegversion = (int) { 2, 4 }", 0, FALSE},
    // The program stream demuxer keeps the sub-stream id, the frame count and the first access
    // unit (4 bytes); the decoder reads the LPCM header after them.
    {AV_CODEC_ID_PCM_DVD, "audio/x-private1-lpcm", 4, FALSE},
};
const guint pmf_ffmpeg_n_codecs = G_N_ELEMENTS(pmf_ffmpeg_codecs);

gchar *pmf_ffmpeg_dec_factory_name(const AVCodec *decoder) {
  gchar *name = g_strconcat("ffdec_", decoder->name, nullptr);
  for (gchar *c = name; *c; c++) {
    if (!g_ascii_isalnum(*c) && *c != '_')
      *c = '_';
  }
  return name;
}

void pmf_ffmpeg_caps_to_context(const PmfCaps *caps, AVCodecContext *context) {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint value = 0, num = 0, den = 0;
  if (pmf_structure_get_int(s, "width", &value) && value > 0)
    context->width = value;
  if (pmf_structure_get_int(s, "height", &value) && value > 0)
    context->height = value;
  if (pmf_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
    context->framerate = AVRational{num, den};
  if (pmf_structure_get_int(s, "rate", &value) && value > 0)
    context->sample_rate = value;
  if (pmf_structure_get_int(s, "channels", &value) && value > 0 && value <= 64)
    av_channel_layout_default(&context->ch_layout, value);
  if (pmf_structure_get_int(s, "bitrate", &value) && value > 0)
    context->bit_rate = value;
  if (pmf_structure_get_int(s, "block_align", &value) && value > 0)
    context->block_align = value;
  const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
  if (codec_data && G_VALUE_TYPE(codec_data) == PMF_TYPE_BUFFER) {
    PmfBuffer *header = pmf_value_get_buffer(codec_data);
    const guint size = header ? PMF_BUFFER_SIZE(header) : 0;
    if (size > 0) {
      av_freep(&context->extradata);
      context->extradata = static_cast<guint8 *>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
      if (context->extradata) {
        std::memcpy(context->extradata, PMF_BUFFER_DATA(header), size);
        context->extradata_size = gint(size);
      }
    }
  }
}

PmfVideoFormat pmf_ffmpeg_pix_fmt_to_video_format(enum AVPixelFormat pix_fmt) {
  switch (pix_fmt) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return PMF_VIDEO_FORMAT_I420;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      return PMF_VIDEO_FORMAT_Y42B;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      return PMF_VIDEO_FORMAT_Y444;
    case AV_PIX_FMT_YUV411P:
      return PMF_VIDEO_FORMAT_Y41B;
    case AV_PIX_FMT_YUV410P:
      return PMF_VIDEO_FORMAT_YUV9;
    case AV_PIX_FMT_YUVA420P:
      return PMF_VIDEO_FORMAT_A420;
    case AV_PIX_FMT_YUYV422:
      return PMF_VIDEO_FORMAT_YUY2;
    case AV_PIX_FMT_UYVY422:
      return PMF_VIDEO_FORMAT_UYVY;
    case AV_PIX_FMT_GRAY8:
      return PMF_VIDEO_FORMAT_GRAY8;
    case AV_PIX_FMT_GRAY16BE:
      return PMF_VIDEO_FORMAT_GRAY16_BE;
    case AV_PIX_FMT_RGB24:
      return PMF_VIDEO_FORMAT_RGB;
    case AV_PIX_FMT_BGR24:
      return PMF_VIDEO_FORMAT_BGR;
    case AV_PIX_FMT_RGBA:
      return PMF_VIDEO_FORMAT_RGBA;
    case AV_PIX_FMT_BGRA:
      return PMF_VIDEO_FORMAT_BGRA;
    case AV_PIX_FMT_ARGB:
      return PMF_VIDEO_FORMAT_ARGB;
    case AV_PIX_FMT_ABGR:
      return PMF_VIDEO_FORMAT_ABGR;
    default:
      return PMF_VIDEO_FORMAT_UNKNOWN;
  }
}

namespace {

PmfAudioChannelPosition position_of(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT:
      return PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
    case AV_CHAN_FRONT_RIGHT:
      return PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
    case AV_CHAN_FRONT_CENTER:
      return PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
    case AV_CHAN_LOW_FREQUENCY:
      return PMF_AUDIO_CHANNEL_POSITION_LFE;
    case AV_CHAN_BACK_LEFT:
      return PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT;
    case AV_CHAN_BACK_RIGHT:
      return PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
      return PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
      return PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case AV_CHAN_BACK_CENTER:
      return PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER;
    case AV_CHAN_SIDE_LEFT:
      return PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
    case AV_CHAN_SIDE_RIGHT:
      return PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
    default:
      return PMF_AUDIO_CHANNEL_POSITION_INVALID;
  }
}

// Sets the positions of |layout|'s channels on |caps| when each has one and they make a valid
// layout.
void set_positions(PmfCaps *caps, const AVChannelLayout *layout) {
  const int channels = layout->nb_channels;
  std::vector<PmfAudioChannelPosition> positions(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; c++) {
    positions[std::size_t(c)] =
        position_of(av_channel_layout_channel_from_index(layout, unsigned(c)));
    if (positions[std::size_t(c)] == PMF_AUDIO_CHANNEL_POSITION_INVALID)
      return;
  }
  if (pmf_audio_check_channel_positions(positions.data(), guint(channels)))
    pmf_audio_set_channel_positions(pmf_caps_get_structure(caps, 0), positions.data());
}

}  // namespace

PmfCaps *pmf_ffmpeg_audio_caps(enum AVSampleFormat sample_fmt, gint rate,
                               const AVChannelLayout *layout) {
  const AVSampleFormat packed = av_get_packed_sample_fmt(sample_fmt);
  const gint depth = av_smp_format_depth(packed);
  if (depth < 0)
    return nullptr;
  const gint channels = layout->nb_channels;
  PmfCaps *caps;
  if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL) {
    caps = pmf_caps_new_simple("audio/x-raw-float", "rate", G_TYPE_INT, rate, "channels",
                               G_TYPE_INT, channels, "endianness", G_TYPE_INT, G_BYTE_ORDER,
                               "width", G_TYPE_INT, depth * 8, nullptr);
  } else {
    caps = pmf_caps_new_simple("audio/x-raw-int", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT,
                               channels, "endianness", G_TYPE_INT, G_BYTE_ORDER, "signed",
                               G_TYPE_BOOLEAN, packed != AV_SAMPLE_FMT_U8, "width", G_TYPE_INT,
                               depth * 8, "depth", G_TYPE_INT, depth * 8, nullptr);
  }
  if (channels > 2)
    set_positions(caps, layout);
  return caps;
}
