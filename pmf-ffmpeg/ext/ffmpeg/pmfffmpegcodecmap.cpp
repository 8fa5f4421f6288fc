// The codecs the ffmpeg module decodes and the translation between caps and libavcodec.
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegcodecmap.h"

#include <cstring>
#include <vector>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"
#include "pmf-ffmpeg/pmf-libs/pmf/avmux/capscodec.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

// Vorbis, Theora and Speex are not listed: their elements in the tree take them, with the headers
// they send in band. The codecs that elements of the tree decode as well are marked (MPEG-4
// part 2: xviddec; PNG: gdkpixbufdec; MPEG audio layers I and III: mad; MJPEG: jpegdec; VP8:
// vp8dec; FLAC, A-law, mu-law, GSM: their decoders): their wrappers rank below those elements.
// Layer II is not marked: libmad refuses single-channel streams above 192 kbit/s, which the
// standard leaves out but encoders write (ffmpeg's own for mono at 48 kHz); Dirac is not marked
// while schrodec's decoding is not built. MPEG-1 and MPEG-2 video come from program and
// transport stream demuxers, MPEG-4 part 2 video from program streams too, in packets that split
// and join pictures: libavcodec's parser frames them.
const PmfFFMpegCodec pmf_ffmpeg_codecs[] = {
    {AV_CODEC_ID_MPEG1VIDEO, "video/mpeg, mpegversion = (int) 1, systemstream = (boolean) false", 0,
     TRUE, FALSE},
    {AV_CODEC_ID_MPEG2VIDEO, "video/mpeg, mpegversion = (int) 2, systemstream = (boolean) false", 0,
     TRUE, FALSE},
    {AV_CODEC_ID_MPEG4, "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false", 0,
     TRUE, TRUE},
    {AV_CODEC_ID_H263, "video/x-h263, variant = (string) itu", 0, FALSE, FALSE},
    {AV_CODEC_ID_H264, "video/x-h264", 0, FALSE, FALSE},
    {AV_CODEC_ID_DIRAC, "video/x-dirac", 0, FALSE, FALSE},
    {AV_CODEC_ID_PNG, "image/png", 0, TRUE, TRUE},
    {AV_CODEC_ID_MP1, "audio/mpeg, mpegversion = (int) 1, layer = (int) 1", 0, FALSE, TRUE},
    {AV_CODEC_ID_MP2, "audio/mpeg, mpegversion = (int) 1, layer = (int) 2", 0, FALSE, FALSE},
    {AV_CODEC_ID_MP3, "audio/mpeg, mpegversion = (int) 1, layer = (int) 3", 0, FALSE, TRUE},
    {AV_CODEC_ID_AC3, "audio/x-ac3; audio/ac3", 0, FALSE, FALSE},
    {AV_CODEC_ID_EAC3, "audio/x-eac3", 0, FALSE, FALSE},
    {AV_CODEC_ID_DTS, "audio/x-dts", 0, FALSE, FALSE},
    {AV_CODEC_ID_AAC, "audio/mpeg, mpegversion = (int) { 2, 4 }", 0, FALSE, FALSE},
    // The program stream demuxer keeps the sub-stream id, the frame count and the first access
    // unit (4 bytes); the decoder reads the LPCM header after them.
    {AV_CODEC_ID_PCM_DVD, "audio/x-private1-lpcm", 4, FALSE, FALSE},
    {AV_CODEC_ID_HEVC, "video/x-h265", 0, FALSE, FALSE},
    {AV_CODEC_ID_VP9, "video/x-vp9", 0, FALSE, FALSE},
    {AV_CODEC_ID_AV1, "video/x-av1", 0, FALSE, FALSE},
    {AV_CODEC_ID_WMV1, "video/x-wmv, wmvversion = (int) 1", 0, FALSE, FALSE},
    {AV_CODEC_ID_WMV2, "video/x-wmv, wmvversion = (int) 2", 0, FALSE, FALSE},
    {AV_CODEC_ID_WMV3, "video/x-wmv, wmvversion = (int) 3, format = (fourcc) WMV3", 0, FALSE,
     FALSE},
    {AV_CODEC_ID_VC1, "video/x-wmv, wmvversion = (int) 3, format = (fourcc) WVC1", 0, FALSE, FALSE},
    {AV_CODEC_ID_MSMPEG4V1, "video/x-msmpeg, msmpegversion = (int) 41", 0, FALSE, FALSE},
    {AV_CODEC_ID_MSMPEG4V2, "video/x-msmpeg, msmpegversion = (int) 42", 0, FALSE, FALSE},
    {AV_CODEC_ID_MSMPEG4V3, "video/x-msmpeg, msmpegversion = (int) 43", 0, FALSE, FALSE},
    {AV_CODEC_ID_FLV1, "video/x-flash-video, flvversion = (int) 1", 0, FALSE, FALSE},
    {AV_CODEC_ID_DVVIDEO, "video/x-dv, systemstream = (boolean) false", 0, FALSE, FALSE},
    {AV_CODEC_ID_PRORES, "video/x-prores", 0, FALSE, FALSE},
    {AV_CODEC_ID_SVQ1, "video/x-svq, svqversion = (int) 1", 0, FALSE, FALSE},
    {AV_CODEC_ID_SVQ3, "video/x-svq, svqversion = (int) 3", 0, FALSE, FALSE},
    {AV_CODEC_ID_HUFFYUV, "video/x-huffyuv", 0, FALSE, FALSE},
    {AV_CODEC_ID_MJPEG, "image/jpeg", 0, FALSE, TRUE},
    {AV_CODEC_ID_VP8, "video/x-vp8", 0, FALSE, TRUE},
    {AV_CODEC_ID_OPUS, "audio/x-opus", 0, FALSE, FALSE},
    {AV_CODEC_ID_WMAV1, "audio/x-wma, wmaversion = (int) 1", 0, FALSE, FALSE},
    {AV_CODEC_ID_WMAV2, "audio/x-wma, wmaversion = (int) 2", 0, FALSE, FALSE},
    {AV_CODEC_ID_ALAC, "audio/x-alac", 0, FALSE, FALSE},
    {AV_CODEC_ID_TRUEHD, "audio/x-true-hd", 0, FALSE, FALSE},
    {AV_CODEC_ID_AMR_NB, "audio/AMR", 0, FALSE, FALSE},
    {AV_CODEC_ID_AMR_WB, "audio/AMR-WB", 0, FALSE, FALSE},
    {AV_CODEC_ID_FLAC, "audio/x-flac, framed = (boolean) true", 0, FALSE, TRUE},
    {AV_CODEC_ID_PCM_ALAW, "audio/x-alaw", 0, FALSE, TRUE},
    {AV_CODEC_ID_PCM_MULAW, "audio/x-mulaw", 0, FALSE, TRUE},
    {AV_CODEC_ID_GSM, "audio/x-gsm", 0, FALSE, TRUE},
};
// The header declares the table without a bound, so other files cannot take its size themselves.
// Counting here keeps the number in step when rows are added or removed.
const guint pmf_ffmpeg_n_codecs = G_N_ELEMENTS(pmf_ffmpeg_codecs);

// The DVD demuxer drops the sub-stream id and the frame count: the first access unit's offset
// (2 bytes) comes before the frames.
const PmfFFMpegPrivateForm pmf_ffmpeg_private_forms[] = {
    {AV_CODEC_ID_AC3, "audio/x-private1-ac3", 2},
};

// Both the codec and the media name must match. AC-3 with "audio/x-private1-ac3" finds the row
// that skips 2 bytes; AC-3 with "audio/x-ac3" finds none, and open_decoder then takes the skip of
// the codec's own row, 0, and makes no parser for it.
const PmfFFMpegPrivateForm *pmf_ffmpeg_private_form_find(enum AVCodecID codec_id,
                                                         const gchar *media) {
  for (const PmfFFMpegPrivateForm &form : pmf_ffmpeg_private_forms) {
    // This is a plain comparison with a structure's name, so a row's caps must stay a bare media
    // type: with a field added, the row would no longer match.
    if (form.codec_id == codec_id && std::strcmp(form.caps, media) == 0)
      return &form;
  }
  return nullptr;
}

// The codec's own media come first and the private forms are appended. AC-3 ends up with three
// structures: audio/x-ac3, audio/ac3 and audio/x-private1-ac3; a codec without a private form
// keeps just its table caps.
PmfCaps *pmf_ffmpeg_codec_sink_caps(const PmfFFMpegCodec *codec) {
  PmfCaps *caps = pmf_caps_from_string(codec->caps);
  for (const PmfFFMpegPrivateForm &form : pmf_ffmpeg_private_forms) {
    if (form.codec_id == codec->codec_id)
      pmf_caps_append(caps, pmf_caps_from_string(form.caps));
  }
  return caps;
}

// The first row with the id wins, so a second row for the same codec would not be found: further
// media for a codec belong in its one caps string or among the private forms. The result points
// into the constant table, which lets class data keep it for good.
const PmfFFMpegCodec *pmf_ffmpeg_codec_find(enum AVCodecID codec_id) {
  for (const PmfFFMpegCodec &codec : pmf_ffmpeg_codecs) {
    if (codec.codec_id == codec_id)
      return &codec;
  }
  return nullptr;
}

GType pmf_ffmpeg_codec_type(GType parent, const gchar *type_name, guint16 class_size,
                            GClassInitFunc class_init, guint16 instance_size,
                            GInstanceInitFunc instance_init, const PmfFFMpegCodec *codec,
                            const AVCodec *av_codec) {
  // A name can be registered just once in GObject. Registration of the elements and
  // pmf_ffmpeg_dec_type build the same name for a decoder, so whichever comes second gets the
  // existing type here, before anything is allocated; its other arguments are then ignored.
  if (const GType type = g_type_from_name(type_name))
    return type;
  // Types stay registered for the life of the process, and so does what they are made for.
  auto *data = g_new(PmfFFMpegClassData, 1);
  *data = PmfFFMpegClassData{codec, av_codec};
  // The fields go by position: class size, base init and finalize, class init and finalize, class
  // data, instance size, preallocated instances, instance init, value table. |data| is what
  // |class_init| receives as its second argument.
  const GTypeInfo info = {
      class_size, nullptr,       nullptr, class_init,    nullptr,
      data,       instance_size, 0,       instance_init, nullptr,
  };
  // No flags are set, so the type can be instantiated even where |parent| is abstract, as the
  // decoders' base is.
  return g_type_register_static(parent, type_name, &info, GTypeFlags(0));
}

// The characters are replaced in place, one for one, so the length stays: "ffdec_" with a codec
// named "a-b" gives "ffdec_a_b". Codecs whose names differ just in replaced characters would get
// the same name, and with it the same type from pmf_ffmpeg_codec_type. The caller frees the result
// with g_free.
gchar *pmf_ffmpeg_factory_name(const gchar *prefix, const AVCodec *codec) {
  gchar *name = g_strconcat(prefix, codec->name, nullptr);
  for (gchar *c = name; *c; c++) {
    if (!g_ascii_isalnum(*c) && *c != '_')
      *c = '_';
  }
  return name;
}

gboolean pmf_ffmpeg_codec_is_wrapped(const AVCodec *codec) {
  // Wrappers of device and driver interfaces (V4L2 memory-to-memory, VA-API, OpenMAX, ...) open
  // only where the hardware is; libavcodec's own and the outside libraries' codecs run anywhere.
  static const char *const kDeviceWrappers[] = {"v4l2m2m", "vaapi", "omx",        "qsv",
                                                "nvenc",   "cuvid", "amf",        "vulkan",
                                                "mmal",    "rkmpp", "mediacodec", "videotoolbox"};
  // The capability flags settle the plain cases first; the name list below catches device wrappers
  // that do not carry the hardware flag.
  if (codec->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE))
    return FALSE;
  for (const char *wrapper : kDeviceWrappers) {
    // libavcodec leaves wrapper_name NULL for its own codecs, hence the test before strcmp. The
    // suffix test works on the codec's name instead, so "h264_qsv" is refused by either route,
    // while a wrapper of a software library matches neither and passes.
    if ((codec->wrapper_name && std::strcmp(codec->wrapper_name, wrapper) == 0) ||
        g_str_has_suffix(codec->name, wrapper))
      return FALSE;
  }
  return TRUE;
}

namespace {

// Copies |size| bytes at |data| (none: nothing) into |context|'s private bytes.
void set_extradata(AVCodecContext *context, const guint8 *data, guint size) {
  // Empty data leaves what |context| already has untouched. The upper bound keeps the size plus
  // padding within an int, the type of extradata_size, so the sum below cannot wrap.
  if (size == 0 || size > guint(G_MAXINT - AV_INPUT_BUFFER_PADDING_SIZE))
    return;
  // Pointer and size are cleared together before allocating: if the allocation fails, the context
  // is left with no private bytes rather than a size without memory behind it.
  av_freep(&context->extradata);
  context->extradata_size = 0;
  // libavcodec may read past the end of the private bytes, so they need zeroed padding, which
  // extradata_size does not count. The memory must come from libav's allocator because the context
  // frees it.
  context->extradata = static_cast<guint8 *>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (context->extradata) {
    std::memcpy(context->extradata, data, size);
    context->extradata_size = gint(size);
  }
}

}  // namespace

// Reads the first structure alone. A field that is missing, of another type or not positive leaves
// the context's setting as it was, for the codec to find in the stream. |value| is shared by the
// fields, which works because it is read just after a successful get.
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
  // A count says nothing about which speakers are meant, so libav's default layout for that count
  // is used. With more than 64 channels the layout is left alone.
  if (pmf_structure_get_int(s, "channels", &value) && value > 0 && value <= 64)
    av_channel_layout_default(&context->ch_layout, value);
  if (pmf_structure_get_int(s, "bitrate", &value) && value > 0)
    context->bit_rate = value;
  if (pmf_structure_get_int(s, "block_align", &value) && value > 0)
    context->block_align = value;
  const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
  // "codec_data" holding a buffer type takes precedence, and "streamheader" is then not looked at.
  // Whichever fills the private bytes also decides whether the decoder later drops header buffers
  // flagged as being in the caps: open_decoder checks extradata_size right after this call.
  if (codec_data && G_VALUE_TYPE(codec_data) == PMF_TYPE_BUFFER) {
    PmfBuffer *header = pmf_value_get_buffer(codec_data);
    if (header)
      set_extradata(context, PMF_BUFFER_DATA(header), PMF_BUFFER_SIZE(header));
  } else if (pmf_structure_has_field(s, "streamheader")) {
    // The headers as the muxers join them into a codec's private bytes (FLAC's metadata, Opus's
    // identification header).
    AVCodecParameters *par = avcodec_parameters_alloc();
    // The parameters are worked out from the caps alone, so their codec is checked against the
    // context's: private bytes in another codec's form would be misread when the decoder opens.
    if (par && pmf::avmux::codec_parameters_of(caps, par) && par->codec_id == context->codec_id)
      set_extradata(context, par->extradata, guint(par->extradata_size));
    // Frees the joined headers too, which is fine since set_extradata made its own copy.
    avcodec_parameters_free(&par);
  }
}

// Describes memory layout alone. The YUVJ formats lie in memory as their YUV twins do and differ
// in sample range, which the result does not tell. Palette pictures (PAL8) come out as unknown:
// the decoder asks for BGRA instead and expands them, and get_picture_buffer leaves them to
// libavcodec's allocator.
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
    // Just the big-endian form has a counterpart here; little-endian 16-bit gray falls to the
    // default.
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

// For planar formats the plane number is used as the component number. That would go wrong for
// packed ones: in BGRA the red component starts at byte 2, yet the plane starts at 0.
int pmf_ffmpeg_plane_offset(PmfVideoFormat format, int planes, int plane, int width, int height) {
  return planes == 1 ? 0 : pmf_video_format_get_component_offset(format, plane, width, height);
}

// Sets pointers and strides without touching pixels; |data| must hold the video library's size for
// the picture. The decoder uses it both to place planes before decoding and to check afterwards
// that a frame still has that layout, so both must get the same size and format.
void pmf_ffmpeg_layout_picture(PmfVideoFormat format, enum AVPixelFormat pix_fmt, int width,
                               int height, guint8 *data, PmfAVPicture *picture) {
  const int planes = av_pix_fmt_count_planes(pix_fmt);
  const int size = pmf_ffmpeg_avpicture_fill(picture, data, pix_fmt, width, height);
  // Total size, plane offsets and strides must all agree. Size alone is not enough, since planes
  // could be placed differently within the same number of bytes.
  bool agrees = size == pmf_video_format_get_size(format, width, height);
  for (int p = 0; agrees && p < planes; p++) {
    // The null check comes first so that no offset is computed from a plane the fill left unset.
    agrees = picture->data[p] &&
             picture->data[p] - data == pmf_ffmpeg_plane_offset(format, planes, p, width, height) &&
             picture->linesize[p] == pmf_video_format_get_row_stride(format, p, width);
  }
  if (agrees)
    return;
  // All four entries are rewritten, so nothing of the rejected layout remains; planes the format
  // lacks become null with stride 0.
  for (int p = 0; p < 4; p++) {
    picture->data[p] =
        p < planes ? data + pmf_ffmpeg_plane_offset(format, planes, p, width, height) : nullptr;
    picture->linesize[p] = p < planes ? pmf_video_format_get_row_stride(format, p, width) : 0;
  }
}

// More than one structure, or none, does not fix a single format and is refused. Missing fields
// take defaults: native byte order, signed samples, and a depth equal to the width; the width
// itself is required.
enum AVSampleFormat pmf_ffmpeg_caps_to_sample_fmt(const PmfCaps *caps) {
  if (!caps || pmf_caps_get_size(caps) != 1)
    return AV_SAMPLE_FMT_NONE;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, depth = 0, endianness = G_BYTE_ORDER;
  gboolean is_signed = TRUE;
  if (!pmf_structure_get_int(s, "width", &width))
    return AV_SAMPLE_FMT_NONE;
  pmf_structure_get_int(s, "endianness", &endianness);
  // Single-byte samples have no byte order, so "endianness" matters just above 8 bits.
  if (width > 8 && endianness != G_BYTE_ORDER)
    return AV_SAMPLE_FMT_NONE;
  if (pmf_structure_has_name(s, "audio/x-raw-float"))
    return width == 32 ? AV_SAMPLE_FMT_FLT : width == 64 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_NONE;
  if (!pmf_structure_has_name(s, "audio/x-raw-int"))
    return AV_SAMPLE_FMT_NONE;
  pmf_structure_get_boolean(s, "signed", &is_signed);
  if (!pmf_structure_get_int(s, "depth", &depth))
    depth = width;
  // Samples padded into a wider word are refused: width 32 with depth 24 gives none, as its values
  // would not have the scale of S32.
  if (depth != width)
    return AV_SAMPLE_FMT_NONE;
  // libav's packed integer formats are unsigned at 8 bits and signed at 16 and 32, so the opposite
  // signs, and widths such as 24, have no match.
  switch (width) {
    case 8:
      return is_signed ? AV_SAMPLE_FMT_NONE : AV_SAMPLE_FMT_U8;
    case 16:
      return is_signed ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_NONE;
    case 32:
      return is_signed ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_NONE;
    default:
      return AV_SAMPLE_FMT_NONE;
  }
}

namespace {

// libav's "back" channels are the framework's "rear" ones. The invalid position in the default
// case makes set_positions give up on the whole layout.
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
    // A layout that gives just a count yields no channel here, which maps to the invalid position.
    // Returning at the first such channel leaves |caps| unchanged, so positions are set for all
    // channels or for none.
    positions[std::size_t(c)] =
        position_of(av_channel_layout_channel_from_index(layout, unsigned(c)));
    if (positions[std::size_t(c)] == PMF_AUDIO_CHANNEL_POSITION_INVALID)
      return;
  }
  if (pmf_audio_check_channel_positions(positions.data(), guint(channels)))
    pmf_audio_set_channel_positions(pmf_caps_get_structure(caps, 0), positions.data());
}

}  // namespace

// Planar formats are described by their packed twins because samples_buffer interleaves what it
// sends: FLTP becomes FLT, 4 bytes a sample, so float caps of width 32; S16P becomes signed
// integer caps with width and depth 16.
PmfCaps *pmf_ffmpeg_audio_caps(enum AVSampleFormat sample_fmt, gint rate,
                               const AVChannelLayout *layout) {
  const AVSampleFormat packed = av_get_packed_sample_fmt(sample_fmt);
  const gint depth = av_smp_format_depth(packed);
  // A negative depth marks a format without caps; samples_buffer turns the NULL into a
  // not-negotiated error.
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
  // Mono and stereo go out without positions. With more channels, caps lacking them still go out
  // when the layout cannot be expressed.
  if (channels > 2)
    set_positions(caps, layout);
  return caps;
}
