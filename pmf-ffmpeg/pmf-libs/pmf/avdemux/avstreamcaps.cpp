// Caps of libavformat streams: one row per codec our elements take, and the codec headers
// split out of the stream's private bytes.
#include "avstreamcaps.h"

#include <pmf/base/pmfbytecursor.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cstring>

namespace pmf::avdemux {

namespace {

// Turns a libavformat stream's codec parameters into a StreamMapping. map_stream picks a builder
// by media type, the builder picks caps by codec id, and map_stream then adds the picture or
// sample fields it knows. Private bytes travel either as "codec_data" or, for Theora, Vorbis and
// FLAC, as header buffers that headers_of cuts out with one of the two split functions. A builder
// answers null for a codec it cannot describe, and map_stream turns that into false. The split
// functions return views into their input; this function copies them, so a mapping does not depend
// on the stream's memory.
PmfBuffer *buffer_of(std::span<const uint8_t> bytes) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  return buffer;
}

PmfCaps *caps_named(const char *media_type) {
  return pmf_caps_new_full(pmf_structure_new_empty(media_type), NULL);
}

// A view, not a copy: it is good only while |par| keeps its bytes. A size of zero or less gives an
// empty span, so a negative int never becomes a huge size_t.
std::span<const uint8_t> extradata(const AVCodecParameters *par) {
  if (par->extradata == nullptr || par->extradata_size <= 0)
    return {};
  return {par->extradata, size_t(par->extradata_size)};
}

void set_codec_data(PmfCaps *caps, std::span<const uint8_t> data) {
  if (data.empty())
    return;
  PmfBuffer *buffer = buffer_of(data);
  pmf_caps_set_simple(caps, "codec_data", PMF_TYPE_BUFFER, buffer, NULL);
  // Drops the reference that buffer_of returned, so nothing is held here on return.
  pmf_buffer_unref(buffer);
}

// "streamheader" with the header buffers, which are marked IN_CAPS.
void set_stream_header(PmfCaps *caps, const std::vector<PmfBuffer *> &headers) {
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (PmfBuffer *header : headers) {
    // Set on the mapping's own buffers before they enter the array, so the flag is there both in
    // the caps and on the buffers sent ahead of the data.
    PMF_BUFFER_FLAG_SET(header, PMF_BUFFER_FLAG_IN_CAPS);
    // g_value_init needs a zeroed GValue, hence a new one for each header, unset before the next
    // round.
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_BUFFER);
    pmf_value_set_buffer(&value, header);
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
}

// |mapping->caps| must be set before the call, because "streamheader" is written into it. The
// split comes before any buffer is made, so on false the mapping is unchanged; on true it owns one
// new buffer per part, in the order the parts had in |data|.
bool headers_of(std::span<const uint8_t> data, bool flac, StreamMapping *mapping) {
  std::vector<std::span<const uint8_t>> parts;
  if (!(flac ? split_flac_headers(data, &parts) : split_xiph_headers(data, &parts)))
    return false;
  for (std::span<const uint8_t> part : parts)
    mapping->headers.push_back(buffer_of(part));
  set_stream_header(mapping->caps, mapping->headers);
  return true;
}

// Null for an id without a row, which audio_caps passes on as "not supported".
PmfCaps *raw_audio_caps(AVCodecID id) {
  struct Row {
    AVCodecID id;
    int width;
    bool is_signed;
    bool big_endian;
    bool is_float;
  };
  // The width also serves as the depth, so samples have no padding bits: S24BE gives width 24,
  // depth 24, signed, big-endian. For the 8-bit rows the byte order has no effect.
  static constexpr Row kRows[] = {
      {AV_CODEC_ID_PCM_U8, 8, false, false, false},
      {AV_CODEC_ID_PCM_S8, 8, true, false, false},
      {AV_CODEC_ID_PCM_S16LE, 16, true, false, false},
      {AV_CODEC_ID_PCM_S16BE, 16, true, true, false},
      {AV_CODEC_ID_PCM_U16LE, 16, false, false, false},
      {AV_CODEC_ID_PCM_U16BE, 16, false, true, false},
      {AV_CODEC_ID_PCM_S24LE, 24, true, false, false},
      {AV_CODEC_ID_PCM_S24BE, 24, true, true, false},
      {AV_CODEC_ID_PCM_S32LE, 32, true, false, false},
      {AV_CODEC_ID_PCM_S32BE, 32, true, true, false},
      {AV_CODEC_ID_PCM_F32LE, 32, true, false, true},
      {AV_CODEC_ID_PCM_F32BE, 32, true, true, true},
      {AV_CODEC_ID_PCM_F64LE, 64, true, false, true},
      {AV_CODEC_ID_PCM_F64BE, 64, true, true, true},
  };
  for (const Row &row : kRows) {
    if (row.id != id)
      continue;
    const int endianness = row.big_endian ? G_BIG_ENDIAN : G_LITTLE_ENDIAN;
    // Float caps carry neither "signed" nor "depth"; the is_signed column is not read for them.
    if (row.is_float)
      return pmf_caps_new_simple("audio/x-raw-float", "width", G_TYPE_INT, row.width, "endianness",
                                 G_TYPE_INT, endianness, NULL);
    return pmf_caps_new_simple("audio/x-raw-int", "width", G_TYPE_INT, row.width, "depth",
                               G_TYPE_INT, row.width, "signed", G_TYPE_BOOLEAN,
                               gboolean(row.is_signed), "endianness", G_TYPE_INT, endianness, NULL);
  }
  return nullptr;
}

// The caps of a video stream's codec, without the picture's fields.
PmfCaps *video_caps(const AVCodecParameters *par, StreamMapping *mapping) {
  const std::span<const uint8_t> extra = extradata(par);
  PmfCaps *caps = nullptr;
  switch (par->codec_id) {
    case AV_CODEC_ID_H264:
      // avcC starts with its version 1; otherwise the stream carries start codes.
      if (!extra.empty() && extra[0] == 1) {
        // Samples in avc form have length prefixes instead of start codes. The avcC record holds
        // the size of those prefixes and the parameter sets, so a decoder needs it from the caps.
        caps = pmf_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc",
                                   "alignment", G_TYPE_STRING, "au", NULL);
        set_codec_data(caps, extra);
      } else {
        caps = pmf_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream",
                                   "alignment", G_TYPE_STRING, "au", NULL);
      }
      return caps;
    case AV_CODEC_ID_MPEG4:
      caps = pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream",
                                 G_TYPE_BOOLEAN, FALSE, NULL);
      set_codec_data(caps, extra);
      return caps;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
      return pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT,
                                 par->codec_id == AV_CODEC_ID_MPEG1VIDEO ? 1 : 2, "systemstream",
                                 G_TYPE_BOOLEAN, FALSE, NULL);
    case AV_CODEC_ID_H263:
      return pmf_caps_new_simple("video/x-h263", "variant", G_TYPE_STRING, "itu", NULL);
    case AV_CODEC_ID_FLV1:
      return pmf_caps_new_simple("video/x-flash-video", "flvversion", G_TYPE_INT, 1, NULL);
    case AV_CODEC_ID_MJPEG:
      return caps_named("image/jpeg");
    case AV_CODEC_ID_DVVIDEO:
      return pmf_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, NULL);
    case AV_CODEC_ID_VP8:
      return caps_named("video/x-vp8");
    case AV_CODEC_ID_THEORA:
      caps = caps_named("video/x-theora");
      // headers_of writes into mapping->caps, so the caps go there first. Without its three
      // headers Theora cannot be decoded, so a failed split refuses the whole stream.
      mapping->caps = caps;
      if (!headers_of(extra, false, mapping)) {
        pmf_caps_unref(caps);
        // map_stream does not touch mapping->caps when it fails; left as it was, the field would
        // point at released caps.
        mapping->caps = nullptr;
        return nullptr;
      }
      return caps;
    default:
      return nullptr;
  }
}

PmfCaps *audio_caps(const AVCodecParameters *par, StreamMapping *mapping) {
  const std::span<const uint8_t> extra = extradata(par);
  PmfCaps *caps = nullptr;
  switch (par->codec_id) {
    case AV_CODEC_ID_AAC:
      // Raw access units with the AudioSpecificConfig; without it the frames carry ADTS.
      if (!extra.empty()) {
        caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                                   G_TYPE_STRING, "raw", "framed", G_TYPE_BOOLEAN, TRUE, NULL);
        set_codec_data(caps, extra);
      } else {
        caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                                   G_TYPE_STRING, "adts", NULL);
      }
      return caps;
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: {
      // The three codecs share mpegversion 1, so only the layer tells them apart.
      const int layer = par->codec_id == AV_CODEC_ID_MP1   ? 1
                        : par->codec_id == AV_CODEC_ID_MP2 ? 2
                                                           : 3;
      return pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer", G_TYPE_INT,
                                 layer, NULL);
    }
    case AV_CODEC_ID_AC3:
      return caps_named("audio/x-ac3");
    case AV_CODEC_ID_EAC3:
      return caps_named("audio/x-eac3");
    case AV_CODEC_ID_PCM_ALAW:
      return caps_named("audio/x-alaw");
    case AV_CODEC_ID_PCM_MULAW:
      return caps_named("audio/x-mulaw");
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_FLAC: {
      // Both codecs send their headers ahead of the data and share this path; they differ in the
      // media type, the "framed" field and the way the headers are split.
      const bool flac = par->codec_id == AV_CODEC_ID_FLAC;
      caps = caps_named(flac ? "audio/x-flac" : "audio/x-vorbis");
      if (flac)
        pmf_caps_set_simple(caps, "framed", G_TYPE_BOOLEAN, TRUE, NULL);
      mapping->caps = caps;
      // libavformat gives FLAC as the bare STREAMINFO (Matroska, MP4): the native headers are
      // the marker and that block, flagged last.
      constexpr size_t kStreamInfoSize = 34;
      std::vector<uint8_t> native;
      // Only a size of exactly 34 is taken as the bare block. Anything else goes to the split as
      // it is, so private bytes that already begin with the marker do not get a second one.
      if (flac && extra.size() == kStreamInfoSize) {
        // 0x80 is the last-block flag with block type 0 (STREAMINFO), and 0, 0, 34 is the 24-bit
        // size. With the block itself that makes 4 + 4 + 34 = 42 bytes, which split_flac_headers
        // cuts into parts of 4 and 38.
        native = {'f', 'L', 'a', 'C', 0x80, 0, 0, uint8_t(kStreamInfoSize)};
        native.insert(native.end(), extra.begin(), extra.end());
      }
      // |native| ends with this scope; that is fine because headers_of copies the parts before it
      // returns.
      if (!headers_of(native.empty() ? extra : std::span<const uint8_t>(native), flac, mapping)) {
        pmf_caps_unref(caps);
        mapping->caps = nullptr;
        return nullptr;
      }
      return caps;
    }
    default:
      return raw_audio_caps(par->codec_id);
  }
}

PmfCaps *subtitle_caps(const AVCodecParameters *par) {
  switch (par->codec_id) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
      return caps_named("text/plain");
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
      return caps_named("application/x-ssa");
    default:
      return nullptr;
  }
}

}  // namespace

// The results point into |data|, which must outlive them. After false, |out| may still hold the
// headers found before the failure, so check the result before using it.
bool split_xiph_headers(std::span<const uint8_t> data, std::vector<std::span<const uint8_t>> *out) {
  out->clear();
  pmf::ByteCursor cursor(data);
  size_t sizes[3] = {0, 0, 0};
  // The first byte tells the layouts apart. In the sized one it is the high byte of the first
  // header's size, and a 30-byte Vorbis identification header starts 0x00 0x1E; a 2 there would
  // mean 512 to 767 bytes. Six bytes is the room the three size fields need alone.
  if (data.size() >= 6 && data[0] != 2) {
    // Three headers, each after its 16-bit big-endian size.
    for (int i = 0; i < 3; i++) {
      const size_t size = cursor.u16_be();
      std::span<const uint8_t> header = cursor.bytes(size);
      if (!cursor.ok() || size == 0)
        return false;
      out->push_back(header);
    }
    return true;
  }
  // Xiph lacing: the count less one (2), two laced sizes, then the third header takes the rest.
  if (cursor.u8() != 2)
    return false;
  // A laced size is the sum of its bytes up to and including the first below 255. After the
  // leading 2, the bytes 30, 255, 45 give sizes 30 and 300; a size of exactly 255 is written 255,
  // 0.
  for (int i = 0; i < 2; i++) {
    uint8_t byte;
    do {
      byte = cursor.u8();
      sizes[i] += byte;
    } while (byte == 255 && cursor.ok());
  }
  // Both sizes stand before the first header, so the headers can be cut only once the two are
  // known.
  for (int i = 0; i < 2; i++) {
    std::span<const uint8_t> header = cursor.bytes(sizes[i]);
    if (!cursor.ok() || sizes[i] == 0)
      return false;
    out->push_back(header);
  }
  // The third header has no stored size, so an empty rest is the only sign that it is missing.
  if (!cursor.ok() || cursor.remaining() == 0)
    return false;
  out->push_back(cursor.rest());
  return true;
}

bool split_flac_headers(std::span<const uint8_t> data, std::vector<std::span<const uint8_t>> *out) {
  out->clear();
  pmf::ByteCursor cursor(data);
  std::span<const uint8_t> marker = cursor.bytes(4);
  // The length is checked first, so memcmp never reads past data shorter than the marker.
  if (!cursor.ok() || memcmp(marker.data(), "fLaC", 4) != 0)
    return false;
  out->push_back(marker);
  // Metadata blocks up to the one flagged last.
  bool last = false;
  while (!last) {
    // Taken before the type and size are read, so each part keeps its 4-byte block header:
    // STREAMINFO comes out as 38 bytes, not 34.
    const size_t start = cursor.position();
    const uint8_t type = cursor.u8();
    const uint32_t size = cursor.u24_be();
    cursor.skip(size);
    // Must come before subspan, which has undefined behaviour for a range outside |data|.
    if (!cursor.ok())
      return false;
    out->push_back(data.subspan(start, cursor.position() - start));
    // The top bit of the type byte marks the last block. Data that ends exactly after a block is
    // accepted too, even if no block had the flag. A marker with nothing after it fails, since the
    // loop runs at least once.
    last = (type & 0x80) != 0 || cursor.remaining() == 0;
  }
  return true;
}

// Expects a fresh |mapping|, because headers are appended to what it holds. The kind may have
// changed even when the result is false.
bool map_stream(const AVStream *stream, StreamMapping *mapping) {
  const AVCodecParameters *par = stream->codecpar;
  PmfCaps *caps = nullptr;
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      mapping->kind = StreamKind::kVideo;
      caps = video_caps(par, mapping);
      if (caps == nullptr)
        break;
      // Here and below, a value libavformat does not know is left out of the caps instead of being
      // set to 0.
      if (par->width > 0 && par->height > 0)
        pmf_caps_set_simple(caps, "width", G_TYPE_INT, par->width, "height", G_TYPE_INT,
                            par->height, NULL);
      // The average rate is preferred, for instance 30000/1001; r_frame_rate, libavformat's guess
      // at the base rate, stands in when the average is unset.
      AVRational rate = stream->avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
      if (rate.num > 0 && rate.den > 0)
        pmf_caps_set_simple(caps, "framerate", PMF_TYPE_FRACTION, rate.num, rate.den, NULL);
      // The container's aspect ratio wins over the codec's; a numerator of 0 means it is unknown.
      AVRational par_ratio = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                                 : par->sample_aspect_ratio;
      if (par_ratio.num > 0 && par_ratio.den > 0)
        pmf_caps_set_simple(caps, "pixel-aspect-ratio", PMF_TYPE_FRACTION, par_ratio.num,
                            par_ratio.den, NULL);
      break;
    }
    case AVMEDIA_TYPE_AUDIO:
      mapping->kind = StreamKind::kAudio;
      caps = audio_caps(par, mapping);
      if (caps == nullptr)
        break;
      if (par->sample_rate > 0)
        pmf_caps_set_simple(caps, "rate", G_TYPE_INT, par->sample_rate, NULL);
      if (par->ch_layout.nb_channels > 0)
        pmf_caps_set_simple(caps, "channels", G_TYPE_INT, par->ch_layout.nb_channels, NULL);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      mapping->kind = StreamKind::kSubtitle;
      caps = subtitle_caps(par);
      break;
    default:
      break;
  }
  // Also reached for other media types, such as data or attachments. Releasing the headers here
  // keeps the promise that a false result leaves the caller nothing to free.
  if (caps == nullptr) {
    for (PmfBuffer *header : mapping->headers)
      pmf_buffer_unref(header);
    mapping->headers.clear();
    return false;
  }
  // For Theora, Vorbis and FLAC this stores the pointer that is already there; for the rest it is
  // the first time.
  mapping->caps = caps;
  return true;
}

}  // namespace pmf::avdemux
