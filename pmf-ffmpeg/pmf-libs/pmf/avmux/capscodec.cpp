// Codec parameters of sink caps: one row per media type our parsers and encoders give, and
// the codec's private bytes in the layouts libavformat's muxers read.
#include <pmf/avmux/capscodec.h>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <vector>

namespace pmf::avmux {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes, so what is collected in |out| no longer depends on the buffer or the caps that
// hold it.
void append(Bytes *out, const PmfBuffer *buffer) {
  out->insert(out->end(), PMF_BUFFER_DATA(buffer),
              PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

// Replaces whatever extradata |par| had. The old pointer is freed and the size zeroed first, so a
// failed allocation leaves |par| with null and 0 rather than a size without bytes. Empty |bytes|
// count as success: the codec then goes without private data.
bool set_extradata(AVCodecParameters *par, const Bytes &bytes) {
  av_freep(&par->extradata);
  par->extradata_size = 0;
  if (bytes.empty())
    return true;
  // libavcodec's readers may run past the end of extradata, so zeroed padding follows the bytes;
  // extradata_size leaves it out. The block comes from libavutil's allocator because the
  // parameters' owner frees it with av_free.
  par->extradata = static_cast<uint8_t *>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (par->extradata == nullptr)
    return false;
  memcpy(par->extradata, bytes.data(), bytes.size());
  par->extradata_size = int(bytes.size());
  return true;
}

// The buffers of "streamheader", in order.
std::vector<const PmfBuffer *> stream_headers(const PmfStructure *s) {
  // The pointers are borrowed from the structure and hold no reference, so the result must not
  // outlive the caps. A missing field, or one that is no array, gives an empty list; array entries
  // that are not buffers are skipped.
  std::vector<const PmfBuffer *> headers;
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  if (array == nullptr || !PMF_VALUE_HOLDS_ARRAY(array))
    return headers;
  for (guint i = 0; i < pmf_value_array_get_size(array); i++) {
    const GValue *value = pmf_value_array_get_value(array, i);
    if (PMF_VALUE_HOLDS_BUFFER(value))
      headers.push_back(pmf_value_get_buffer(value));
  }
  return headers;
}

// Vorbis and Theora: the three headers in Xiph lacing (2, the sizes of the first two in
// 255-steps, then the three), as every muxer of libavformat reads them.
Bytes xiph_extradata(const std::vector<const PmfBuffer *> &headers) {
  Bytes out;
  // Lacing needs exactly three headers. The empty result for another count makes
  // codec_parameters_of refuse the caps.
  if (headers.size() != 3)
    return out;
  // Xiph lacing starts with the number of packets less one, hence 2 for three headers.
  out.push_back(2);
  for (size_t i = 0; i < 2; i++) {
    // A size is written as 255s and a last byte below 255: 600 gives 255, 255, 90, and 510 gives
    // 255, 255, 0. That closing byte is needed even when it is 0, since it ends the number. The
    // third header's size is not written; it is what remains.
    guint size = PMF_BUFFER_SIZE(headers[i]);
    for (; size >= 255; size -= 255)
      out.push_back(255);
    out.push_back(uint8_t(size));
  }
  for (const PmfBuffer *header : headers)
    append(&out, header);
  return out;
}

// FLAC: the 34 bytes of the STREAMINFO block, as libavformat's muxers read them (each writes
// the "fLaC" marker and the block header itself), found in the native headers ("fLaC" and the
// metadata blocks) or behind the Ogg mapping's 9-byte prefix on the first; empty when there is
// none.
Bytes flac_extradata(const std::vector<const PmfBuffer *> &headers) {
  constexpr size_t kStreamInfoSize = 34;
  Bytes stream;
  // All headers are joined into one run of bytes before the search, so it does not matter whether
  // the marker and the blocks come in one buffer or in several.
  for (const PmfBuffer *header : headers) {
    const guint8 *data = PMF_BUFFER_DATA(header);
    const guint size = PMF_BUFFER_SIZE(header);
    // The Ogg mapping's first packet has its 9 bytes ahead of the native "fLaC" marker, so 13
    // bytes are the least that hold both. Dropping the 9 leaves the same bytes as native headers
    // give.
    if (size >= 13 && data[0] == 0x7F && memcmp(data + 1, "FLAC", 4) == 0)
      stream.insert(stream.end(), data + 9, data + size);
    else
      stream.insert(stream.end(), data, data + size);
  }
  // Without the marker the bytes are taken to start at a block header.
  size_t at = stream.size() >= 4 && memcmp(stream.data(), "fLaC", 4) == 0 ? 4 : 0;
  while (at + 4 <= stream.size()) {
    // A block header is one byte of type, whose top bit flags the last block, then a 24-bit
    // big-endian length. STREAMINFO is type 0, so 00 00 00 22 and 80 00 00 22 both announce its 34
    // bytes.
    const size_t length =
        size_t(stream[at + 1]) << 16 | size_t(stream[at + 2]) << 8 | stream[at + 3];
    if ((stream[at] & 0x7F) == 0 && length == kStreamInfoSize && at + 4 + length <= stream.size())
      return Bytes(stream.begin() + std::ptrdiff_t(at + 4),
                   stream.begin() + std::ptrdiff_t(at + 4 + length));
    // Each step moves on by 4 bytes or more, so the walk ends; a length that runs past the data
    // ends it at once, and the result is empty.
    at += 4 + length;
  }
  return {};
}

int int_field(const PmfStructure *s, const char *name, int fallback) {
  // The getter's result is ignored: |value| starts as the fallback and keeps it when the getter
  // writes nothing.
  int value = fallback;
  pmf_structure_get_int(s, name, &value);
  return value;
}

// Gives the PCM codec that matches width, sign and byte order, or none, on which
// codec_parameters_of refuses the caps. Absent endianness means little endian for floats but the
// host's order for integers.
AVCodecID raw_audio_codec(const PmfStructure *s) {
  const int width = int_field(s, "width", 0);
  if (pmf_structure_has_name(s, "audio/x-raw-float")) {
    const bool be = int_field(s, "endianness", G_LITTLE_ENDIAN) == G_BIG_ENDIAN;
    if (width == 32)
      return be ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
    if (width == 64)
      return be ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
    return AV_CODEC_ID_NONE;
  }
  gboolean is_signed = TRUE;
  pmf_structure_get_boolean(s, "signed", &is_signed);
  // Samples padded inside a wider word have no codec here: width 32 with depth 24 gives none. An
  // absent depth counts as equal to the width.
  if (width != int_field(s, "depth", width))
    return AV_CODEC_ID_NONE;
  const bool be = int_field(s, "endianness", G_BYTE_ORDER) == G_BIG_ENDIAN;
  switch (width) {
    case 8:
      return is_signed ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16:
      return is_signed ? (be ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE) : AV_CODEC_ID_NONE;
    case 24:
      return is_signed ? (be ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE) : AV_CODEC_ID_NONE;
    case 32:
      return is_signed ? (be ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE) : AV_CODEC_ID_NONE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// Layouts outside these three give AV_PIX_FMT_NONE, which makes codec_parameters_of fail; a new
// raw layout has to be added here first.
AVPixelFormat yuv_format(guint32 fourcc) {
  switch (fourcc) {
    case PMF_MAKE_FOURCC('I', '4', '2', '0'):
      return AV_PIX_FMT_YUV420P;
    case PMF_MAKE_FOURCC('Y', 'U', 'Y', '2'):
      return AV_PIX_FMT_YUYV422;
    case PMF_MAKE_FOURCC('U', 'Y', 'V', 'Y'):
      return AV_PIX_FMT_UYVY422;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// The media types whose fields need no more than a version to tell their codec.
struct Row {
  const char *media_type;
  const char *version_field;  // null: any
  // Compared only when version_field is set.
  int version;
  AVCodecID id;
};
// Scanned from the top, the first match winning, so a row without a version field would hide later
// rows of the same media type. "audio/mpeg" version 1 has no row because its codec also depends on
// the layer.
constexpr Row kRows[] = {
    {"video/x-h264", nullptr, 0, AV_CODEC_ID_H264},
    {"video/x-h265", nullptr, 0, AV_CODEC_ID_HEVC},
    {"video/mpeg", "mpegversion", 4, AV_CODEC_ID_MPEG4},
    {"video/mpeg", "mpegversion", 2, AV_CODEC_ID_MPEG2VIDEO},
    {"video/mpeg", "mpegversion", 1, AV_CODEC_ID_MPEG1VIDEO},
    {"video/x-divx", "divxversion", 5, AV_CODEC_ID_MPEG4},
    {"video/x-h263", nullptr, 0, AV_CODEC_ID_H263},
    {"image/jpeg", nullptr, 0, AV_CODEC_ID_MJPEG},
    {"video/x-vp8", nullptr, 0, AV_CODEC_ID_VP8},
    {"video/x-vp9", nullptr, 0, AV_CODEC_ID_VP9},
    {"video/x-theora", nullptr, 0, AV_CODEC_ID_THEORA},
    {"video/x-dirac", nullptr, 0, AV_CODEC_ID_DIRAC},
    {"video/x-dv", nullptr, 0, AV_CODEC_ID_DVVIDEO},
    {"video/x-svq", "svqversion", 3, AV_CODEC_ID_SVQ3},
    {"image/x-j2c", nullptr, 0, AV_CODEC_ID_JPEG2000},
    {"image/x-jpc", nullptr, 0, AV_CODEC_ID_JPEG2000},
    {"audio/mpeg", "mpegversion", 4, AV_CODEC_ID_AAC},
    {"audio/mpeg", "mpegversion", 2, AV_CODEC_ID_AAC},
    {"audio/x-ac3", nullptr, 0, AV_CODEC_ID_AC3},
    {"audio/x-eac3", nullptr, 0, AV_CODEC_ID_EAC3},
    {"audio/x-vorbis", nullptr, 0, AV_CODEC_ID_VORBIS},
    {"audio/x-flac", nullptr, 0, AV_CODEC_ID_FLAC},
    {"audio/x-opus", nullptr, 0, AV_CODEC_ID_OPUS},
    {"audio/x-speex", nullptr, 0, AV_CODEC_ID_SPEEX},
    {"audio/x-alaw", nullptr, 0, AV_CODEC_ID_PCM_ALAW},
    {"audio/x-mulaw", nullptr, 0, AV_CODEC_ID_PCM_MULAW},
    {"audio/AMR", nullptr, 0, AV_CODEC_ID_AMR_NB},
    {"audio/AMR-WB", nullptr, 0, AV_CODEC_ID_AMR_WB},
    {"audio/x-alac", nullptr, 0, AV_CODEC_ID_ALAC},
    {"text/plain", nullptr, 0, AV_CODEC_ID_SUBRIP},
    {"application/x-ssa", nullptr, 0, AV_CODEC_ID_ASS},
};

// The codec of such a media type.
AVCodecID coded_codec(const PmfStructure *s) {
  const char *name = pmf_structure_get_name(s);
  for (const Row &row : kRows) {
    if (strcmp(row.media_type, name) != 0)
      continue;
    // The fallback -1 equals no version in the table, so "video/mpeg" without an mpegversion
    // matches no row and ends as AV_CODEC_ID_NONE.
    if (row.version_field == nullptr || int_field(s, row.version_field, -1) == row.version)
      return row.id;
  }
  // Reached for version 1 because the table's "audio/mpeg" rows hold just 4 and 2. An absent layer
  // counts as 3.
  if (strcmp(name, "audio/mpeg") == 0 && int_field(s, "mpegversion", 0) == 1) {
    switch (int_field(s, "layer", 3)) {
      case 1:
        return AV_CODEC_ID_MP1;
      case 2:
        return AV_CODEC_ID_MP2;
      case 3:
        return AV_CODEC_ID_MP3;
      default:
        return AV_CODEC_ID_NONE;
    }
  }
  if (strcmp(name, "audio/x-adpcm") == 0) {
    const char *layout = pmf_structure_get_string(s, "layout");
    return layout && strcmp(layout, "dvi") == 0 ? AV_CODEC_ID_ADPCM_IMA_QT : AV_CODEC_ID_NONE;
  }
  return AV_CODEC_ID_NONE;
}

// Media types whose codec comes from more than a version, each told by codec_parameters_of.
constexpr const char *kOtherMediaTypes[] = {"video/x-raw-yuv", "audio/x-raw-int",
                                            "audio/x-raw-float", "audio/mpeg", "audio/x-adpcm"};

// Looks at the name alone, so it accepts a media type whose fields do not yet settle a codec.
bool known_media_type(const char *name) {
  for (const Row &row : kRows)
    if (strcmp(row.media_type, name) == 0)
      return true;
  for (const char *other : kOtherMediaTypes)
    if (strcmp(other, name) == 0)
      return true;
  return false;
}

// Codecs that a muxer's tag lists name but whose streams its header refuses: libavformat's
// QuickTime and ISO family writes no VP8 ("VP8 muxing is currently not supported").
constexpr struct {
  // Compared as a whole string with the muxer's name, not as a prefix or a list.
  const char *format;
  AVCodecID id;
} kRefusedAtHeader[] = {
    {"mov", AV_CODEC_ID_VP8},
    {"mp4", AV_CODEC_ID_VP8},
    {"3gp", AV_CODEC_ID_VP8},
    {"ismv", AV_CODEC_ID_VP8},
};

}  // namespace

// A coarser test than codec_parameters_of: caps whose codec is still undecided pass. "video/mpeg"
// without a version gives true here, while codec_parameters_of refuses it. "video/x-vp8" gives
// false for "mp4" and true for a format outside the refusal table.
bool muxer_takes(const char *format, const PmfStructure *s) {
  if (!known_media_type(pmf_structure_get_name(s)))
    return false;
  const AVCodecID id = coded_codec(s);
  for (const auto &refused : kRefusedAtHeader)
    if (refused.id == id && strcmp(refused.format, format) == 0)
      return false;
  return true;
}

// Fills |par| from caps of exactly one structure. |par| must be initialised beforehand, since
// set_extradata frees its old extradata. Fields are written as they are found, so after false
// |par| may be partly filled and is not to be used.
bool codec_parameters_of(const PmfCaps *caps, AVCodecParameters *par) {
  if (caps == nullptr || pmf_caps_get_size(caps) != 1)
    return false;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const char *name = pmf_structure_get_name(s);
  const bool video = g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
  const bool audio = g_str_has_prefix(name, "audio/");
  // Names outside video, image and audio count as subtitles, which covers "text/plain" and
  // "application/x-ssa"; an unknown name gets this type too but fails on its codec below.
  par->codec_type = video ? AVMEDIA_TYPE_VIDEO : audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_SUBTITLE;

  if (pmf_structure_has_name(s, "video/x-raw-yuv")) {
    guint32 fourcc = 0;
    pmf_structure_get_fourcc(s, "format", &fourcc);
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = yuv_format(fourcc);
    par->codec_tag = fourcc;
    if (par->format == AV_PIX_FMT_NONE)
      return false;
  } else if (pmf_structure_has_name(s, "audio/x-raw-int") ||
             pmf_structure_has_name(s, "audio/x-raw-float")) {
    par->codec_id = raw_audio_codec(s);
  } else {
    par->codec_id = coded_codec(s);
  }
  if (par->codec_id == AV_CODEC_ID_NONE)
    return false;

  if (video) {
    // An absent size is passed on as 0, not refused. The aspect ratio is set when both its terms
    // are positive; otherwise |par| keeps its own.
    par->width = int_field(s, "width", 0);
    par->height = int_field(s, "height", 0);
    int par_n = 1, par_d = 1;
    if (pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d) && par_n > 0 &&
        par_d > 0)
      par->sample_aspect_ratio = AVRational{par_n, par_d};
  }
  if (audio) {
    const int channels = int_field(s, "channels", 1);
    // Checked before the layout is built from the count. An absent field counts as mono, while an
    // explicit 0 or 65 is refused.
    if (channels < 1 || channels > 64)
      return false;
    av_channel_layout_default(&par->ch_layout, channels);
    par->sample_rate = int_field(s, "rate", 0);
    par->block_align = int_field(s, "block_align", 0);
    // Samples per packet, from which a packet's duration follows: 1024 at 48000 Hz last about 21.3
    // ms. Other codecs leave frame_size as it was.
    if (par->codec_id == AV_CODEC_ID_AAC)
      par->frame_size = 1024;
    else if (par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_MP2)
      par->frame_size = 1152;
    const int width = int_field(s, "width", 0);
    if (width > 0)
      par->bits_per_coded_sample = width;
  }

  Bytes extra;
  const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
  const std::vector<const PmfBuffer *> headers = stream_headers(s);
  // codec_data wins over "streamheader" and is taken as it stands, without lacing. The headers are
  // used when it is missing or not a buffer.
  if (codec_data != nullptr && PMF_VALUE_HOLDS_BUFFER(codec_data))
    append(&extra, pmf_value_get_buffer(codec_data));
  else if (par->codec_id == AV_CODEC_ID_VORBIS || par->codec_id == AV_CODEC_ID_THEORA)
    extra = xiph_extradata(headers);
  else if (par->codec_id == AV_CODEC_ID_FLAC)
    extra = flac_extradata(headers);
  else if ((par->codec_id == AV_CODEC_ID_OPUS || par->codec_id == AV_CODEC_ID_SPEEX) &&
           !headers.empty())
    append(&extra, headers.front());  // the identification header
  // These two cannot be decoded without their setup headers, so the caps are refused; other codecs
  // go on with empty extradata.
  if ((par->codec_id == AV_CODEC_ID_VORBIS || par->codec_id == AV_CODEC_ID_THEORA) && extra.empty())
    return false;
  // Opus's identification header gives the samples its decoding leaves out at the start, which
  // containers write again (Matroska's CodecDelay).
  if (par->codec_id == AV_CODEC_ID_OPUS && extra.size() >= 12 &&
      memcmp(extra.data(), "OpusHead", 8) == 0)
    par->initial_padding = extra[10] | (extra[11] << 8);
  return set_extradata(par, extra);
}

// The inverse of the frame rate, as a time base for one frame: 30000/1001 gives 1001/30000. A
// missing, zero or negative rate gives 0/1, which callers must tell apart from a real period
// before dividing by it.
AVRational frame_period_of(const PmfCaps *caps) {
  int num = 0, den = 1;
  if (caps == nullptr || pmf_caps_get_size(caps) != 1 ||
      !pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &num, &den) ||
      num <= 0 || den <= 0)
    return AVRational{0, 1};
  return AVRational{den, num};
}

}  // namespace pmf::avmux
