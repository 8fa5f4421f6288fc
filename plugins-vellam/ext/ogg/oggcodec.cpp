// The codec mappings of the Ogg demuxer: identification headers read with the checked byte
// cursor, packet durations from each codec's first bytes.
#include "plugins-vellam/ext/ogg/oggcodec.h"

#include <pmf/base/pmfbytecursor.h>

#include <cstring>

namespace pmf::ogg {

namespace {

using pmf::ByteCursor;

// Turns the first packet of an Ogg stream into a format record and answers questions about later
// packets from it. identify_stream picks a reader by the leading magic bytes; for Vorbis,
// read_header_packet must also take in the setup header, whose modes packet_duration needs.
// Durations and granule positions come out in the codec's own units, samples or frames, which
// units_to_time turns into nanoseconds. Vorbis durations depend on the packet before, so its data
// packets must be passed once each and in stream order.
bool has_prefix(const guint8 *data, guint size, const char *magic, guint length) {
  return size >= length && memcmp(data, magic, length) == 0;
}

// Each reads its codec's identification header from its start.
bool identify_vorbis(ByteCursor c, ogg_packet *packet, StreamFormat *format) {
  // The magic takes 7 bytes and the version 4. The fields are read without a check in between;
  // ok() then rejects a header that was too short for them.
  c.skip(11);
  const guint channels = c.u8();
  const guint32 rate = c.u32_le();
  if (!c.ok() || channels == 0 || rate == 0 || rate > G_MAXINT ||
      !parse_vorbis_header_packet(&format->vorbis, packet))
    return false;
  // Packet durations are built from quarters of these two sizes, so sizes below the Vorbis minimum
  // of 64, or a long block shorter than the short one, are refused here.
  if (format->vorbis.short_size < 64 || format->vorbis.long_size < format->vorbis.short_size)
    return false;
  format->codec = Codec::kVorbis;
  format->header_packets = 3;
  format->rate = gint(rate);
  format->channels = gint(channels);
  return true;
}

bool identify_theora(ByteCursor c, StreamFormat *format) {
  c.skip(7);
  const guint32 version = c.u24_be();
  c.skip(4);  // the frame size in macroblocks
  const guint32 width = c.u24_be();
  const guint32 height = c.u24_be();
  c.skip(2);  // the picture offset
  const guint32 fps_n = c.u32_be();
  const guint32 fps_d = c.u32_be();
  const guint32 par_n = c.u24_be();
  const guint32 par_d = c.u24_be();
  c.skip(4);  // colour space and bit rate
  const guint bits = c.u16_be();
  if (!c.ok() || fps_n == 0 || fps_d == 0 || fps_n > G_MAXINT || fps_d > G_MAXINT || width == 0 ||
      height == 0)
    return false;
  format->codec = Codec::kTheora;
  format->header_packets = 3;
  format->rate = gint(fps_n);
  format->rate_denom = gint(fps_d);
  format->width = gint(width);
  format->height = gint(height);
  // A ratio with either part zero counts as unspecified, and both parts then become 1, so the caps
  // never carry a zero denominator.
  format->par_n = par_n != 0 && par_d != 0 ? gint(par_n) : 1;
  format->par_d = par_n != 0 && par_d != 0 ? gint(par_d) : 1;
  // The last 16 bits hold 6 bits of quality, 5 of granule shift, 2 of pixel format and 3 reserved.
  // For example, 0x00C0 >> 5 gives a shift of 6.
  format->granule_shift = (bits >> 5) & 0x1F;
  format->granule_counts = version >= 0x030201;
  return true;
}

bool identify_opus(ByteCursor c, StreamFormat *format) {
  c.skip(9);
  const guint channels = c.u8();
  const guint pre_skip = c.u16_le();
  if (!c.ok() || channels == 0)
    return false;
  format->codec = Codec::kOpus;
  format->header_packets = 2;
  // Opus granule positions and pre-skip count at 48 kHz whatever the input's rate was, so the rate
  // field in the header is not read.
  format->rate = 48000;
  format->channels = gint(channels);
  format->pre_skip = pre_skip;
  return true;
}

// The Ogg FLAC mapping header: 0x7F "FLAC", the version, the count of header packets that
// follow, then "fLaC" and the STREAMINFO block.
bool identify_flac(ByteCursor c, StreamFormat *format) {
  c.skip(7);
  const guint more_headers = c.u16_be();
  const std::span<const std::uint8_t> magic = c.bytes(4);
  c.skip(4 + 10);  // the block header, block sizes and frame sizes
  const guint32 rate_bits = c.u24_be();
  // ok() has to come first: after a short read the span may not hold the four bytes that memcmp
  // compares.
  if (!c.ok() || memcmp(magic.data(), "fLaC", 4) != 0)
    return false;
  // The 24 bits are 20 of sample rate, 3 of channels less one and the top bit of the sample size.
  // For example, 0x0AC442 gives 0xAC44, or 44100 Hz, and (0x0AC442 >> 1) & 7 = 1, so two channels.
  const guint rate = rate_bits >> 4;
  if (rate == 0)
    return false;
  format->codec = Codec::kFlac;
  format->header_packets = 1u + more_headers;
  format->rate = gint(rate);
  format->channels = gint(((rate_bits >> 1) & 0x7) + 1);
  return true;
}

// libspeex's encoder look-ahead in narrow, wide and ultra-wide band: a band's is twice the
// one below it and its band-splitting filter's 63 samples.
constexpr gint kSpeexLookahead[] = {40, 143, 349};

bool identify_speex(ByteCursor c, StreamFormat *format) {
  c.skip(36);
  const guint32 rate = c.u32_le();
  const guint32 mode = c.u32_le();
  c.skip(4);  // bit-stream version
  const guint32 channels = c.u32_le();
  c.skip(4);  // bit rate
  const guint32 frame_size = c.u32_le();
  c.skip(4);  // variable bit rate
  const guint32 frames_per_packet = c.u32_le();
  const guint32 extra_headers = c.u32_le();
  // The limits on frame size and frames per packet also keep their product, at most 4096 * 64 =
  // 262144, well inside a gint.
  if (!c.ok() || rate == 0 || rate > G_MAXINT || channels == 0 || channels > 2 || frame_size == 0 ||
      frame_size > 4096 || frames_per_packet > 64 || extra_headers > 16)
    return false;
  format->codec = Codec::kSpeex;
  format->header_packets = 2 + extra_headers;
  format->rate = gint(rate);
  format->channels = gint(channels);
  // A count of zero frames per packet is taken as one, so a packet never gets a zero duration. A
  // frame size of 320 with two frames gives 640 samples.
  format->speex_packet_samples = gint(frame_size * MAX(frames_per_packet, 1u));
  format->speex_lookahead = mode < std::size(kSpeexLookahead) ? kSpeexLookahead[mode] : 0;
  return true;
}

// Samples at 48 kHz of one frame of Opus configuration |config| (RFC 6716, 3.1).
gint64 opus_frame_samples(guint config) {
  static constexpr gint64 kSilk[] = {480, 960, 1920, 2880};
  static constexpr gint64 kCelt[] = {120, 240, 480, 960};
  if (config < 12)
    return kSilk[config % 4];
  // Configurations 12 to 15 are the hybrid modes, which alternate between 10 ms and 20 ms frames:
  // 12 gives 480 samples and 13 gives 960.
  if (config < 16)
    return config % 2 ? 960 : 480;
  return kCelt[config % 4];
}

// The block size of a FLAC frame from its header; -1 for a header that cannot be read.
gint64 flac_frame_samples(const guint8 *data, guint size) {
  ByteCursor c(data, size);
  const guint sync = c.u16_be();
  const guint code = c.u8() >> 4;
  c.skip(1);  // sample rate, channels and sample size
  const guint first = c.u8();
  // The mask leaves out the lowest bit, which tells fixed from variable block size, so both 0xFFF8
  // and 0xFFF9 pass.
  if (!c.ok() || (sync & 0xFFFE) != 0xFFF8)
    return -1;
  if (code == 1)
    return 192;
  if (code >= 2 && code <= 5)
    return 576 << (code - 2);
  // Codes 8 to 15 double from 256 up to 32768. A third byte of 0xC9 has code 12, so 256 << 4 =
  // 4096 samples.
  if (code >= 8)
    return 256 << (code - 8);
  if (code == 0)
    return -1;
  // Sizes 6 and 7 follow the frame or sample number, coded as UTF-8 is.
  guint more = 0;
  // Counts the leading one bits of the number's first byte. None means a single byte, one is a
  // continuation byte that cannot start a number, and n means n bytes in all. 0xC2 has two, so one
  // more byte is skipped.
  while (more < 7 && (first & (0x80 >> more)) != 0)
    more++;
  if (more == 1)
    return -1;
  c.skip(more > 1 ? more - 1 : 0);
  // The block size is stored less one, in 8 bits for code 6 and 16 bits for code 7: 0x0FFF stands
  // for 4096.
  const gint64 value = code == 6 ? c.u8() : c.u16_be();
  return c.ok() ? value + 1 : -1;
}

bool is_ogm(const StreamFormat &format) {
  return format.codec == Codec::kOgmVideo || format.codec == Codec::kOgmAudio ||
         format.codec == Codec::kOgmText;
}

// OGM streams: their stream header; a comment packet may follow it.
bool identify_ogm(const guint8 *data, guint size, StreamFormat *format) {
  if (!parse_ogm_header(data, size, &format->ogm))
    return false;
  format->codec = format->ogm.kind == OgmKind::kVideo   ? Codec::kOgmVideo
                  : format->ogm.kind == OgmKind::kAudio ? Codec::kOgmAudio
                                                        : Codec::kOgmText;
  format->header_packets = 1;
  format->rate = 1;  // OGM times come from the stream header
  format->channels = format->ogm.channels;
  format->width = format->ogm.width;
  format->height = format->ogm.height;
  return true;
}

}  // namespace

bool identify_stream(const guint8 *data, guint size, StreamFormat *format) {
  if (data == nullptr)
    return false;
  // OGM stream headers start with the same 0x01 byte as the Vorbis identification header, so the
  // Vorbis magic must be ruled out before the packet goes to the OGM reader.
  if (size > 0 && data[0] == 0x01 && !has_prefix(data, size, "\x01vorbis", 7))
    return identify_ogm(data, size, format);
  const ByteCursor reader(data, size);
  if (has_prefix(data, size, "\x01vorbis", 7)) {
    ogg_packet packet = {};
    packet.packet = const_cast<guint8 *>(data);
    packet.bytes = long(size);
    return identify_vorbis(reader, &packet, format);
  }
  if (has_prefix(data, size, "\x80theora", 7))
    return identify_theora(reader, format);
  if (has_prefix(data, size, "OpusHead", 8))
    return identify_opus(reader, format);
  if (has_prefix(data, size,
                 "\x7F"
                 "FLAC",
                 5))
    return identify_flac(reader, format);
  if (has_prefix(data, size, "Speex   ", 8))
    return identify_speex(reader, format);
  return false;
}

bool is_header_packet(const StreamFormat &format, guint index, const ogg_packet *packet) {
  // A FLAC mapping may leave the count of its metadata blocks open: they run up to the first
  // frame, which starts with the frame sync.
  if (format.codec == Codec::kFlac)
    return packet->bytes > 0 && packet->packet[0] != 0xFF;
  if (is_ogm(format))
    return is_ogm_header_packet(packet->packet, gsize(packet->bytes));
  return index < format.header_packets;
}

bool read_header_packet(StreamFormat *format, guint index, ogg_packet *packet) {
  if (format->codec != Codec::kVorbis)
    return true;
  // Type 0 matches neither check below, so an empty packet or one past the third header is
  // refused.
  const guint8 type = index < 3 && packet->bytes > 0 ? packet->packet[0] : 0;
  if (index == 1)
    return type == 0x03;
  return type == 0x05 && parse_vorbis_setup_packet(&format->vorbis, packet);
}

gint64 packet_duration(StreamFormat *format, const guint8 *data, guint size) {
  switch (format->codec) {
    case Codec::kVorbis: {
      if (size == 0 || (data[0] & 1) != 0)
        return 0;
      // The mode number sits just above the packet type bit and is as wide as the stream's mode
      // count needs. With two modes the mask is 1, so a first byte of 0x02 selects mode 1.
      const guint mode = (data[0] >> 1) & ((1u << format->vorbis.vorbis_log2_num_modes) - 1);
      const gint block = format->vorbis.vorbis_mode_sizes[mode] ? format->vorbis.long_size
                                                                : format->vorbis.short_size;
      // A Vorbis packet completes a quarter of the previous block plus a quarter of its own: 256
      // followed by 2048 gives 64 + 512 = 576 samples. With no previous block, the packet counts
      // as following one of its own size.
      const gint previous =
          format->vorbis_previous_block >= 0 ? format->vorbis_previous_block : block;
      format->vorbis_previous_block = block;
      return (previous >> 2) + (block >> 2);
    }
    case Codec::kTheora:
      return 1;
    case Codec::kOpus: {
      if (size == 0)
        return -1;
      // The top five bits are the configuration and the low two the frame count code: one frame,
      // two frames, or a count in the low six bits of the second byte. 0xFF 0x03 is configuration
      // 31 with three frames, 3 * 960 = 2880 samples.
      const gint64 frame = opus_frame_samples(data[0] >> 3);
      switch (data[0] & 3) {
        case 0:
          return frame;
        case 1:
        case 2:
          return 2 * frame;
        default:
          return size >= 2 ? (data[1] & 0x3F) * frame : -1;
      }
    }
    case Codec::kFlac:
      return flac_frame_samples(data, size);
    case Codec::kSpeex:
      return format->speex_packet_samples;
    case Codec::kOgmVideo:
    case Codec::kOgmAudio:
    case Codec::kOgmText: {
      OgmPacket packet;
      if (!parse_ogm_packet(data, size, &packet))
        return -1;
      // A length carried by the packet itself wins. Without one, video counts one frame and text
      // uses the stream's default length, while audio has no fallback.
      if (packet.units >= 0)
        return packet.units;
      if (format->codec == Codec::kOgmVideo)
        return 1;
      return format->codec == Codec::kOgmText ? gint64(format->ogm.default_len) : -1;
    }
    case Codec::kUnknown:
      break;
  }
  return -1;
}

bool packet_is_key(const StreamFormat &format, const guint8 *data, guint size) {
  if (format.codec == Codec::kOgmVideo)
    return size > 0 && (data[0] & 0x08) != 0;
  if (format.codec != Codec::kTheora)
    return true;
  // An empty packet repeats the frame before; a data packet is intra when its second bit is
  // clear.
  return size > 0 && (data[0] & 0xC0) == 0;
}

gint64 granule_to_units(const StreamFormat &format, gint64 granule) {
  if (granule < 0)
    return -1;
  switch (format.codec) {
    case Codec::kTheora: {
      // The upper part is the last key frame's number and the lower part the frames since. With a
      // shift of 6, granule 643 is 10 * 64 + 3, so 13 frames; older streams count from zero and
      // get one more, 14.
      const gint64 key = granule >> format.granule_shift;
      const gint64 since = granule - (key << format.granule_shift);
      return key + since + (format.granule_counts ? 0 : 1);
    }
    case Codec::kOpus:
      // The granule includes the samples dropped at the start: 48312 with a pre-skip of 312 gives
      // 48000, one second. The result is negative while the granule is still within the pre-skip.
      return granule - format.pre_skip;
    default:
      return granule;
  }
}

bool granule_is_start(const StreamFormat &format) {
  return is_ogm(format);
}

gint64 first_packet_units(const StreamFormat &format) {
  return format.codec == Codec::kSpeex ? -gint64(format.speex_lookahead) : 0;
}

gint64 units_to_time(const StreamFormat &format, gint64 units) {
  if (is_ogm(format))
    return ogm_units_to_time(format.ogm, units);
  if (format.rate <= 0)
    return -1;
  // The scaling works on unsigned values, so the sign is taken off and put back. Speex starts
  // below zero: -143 samples at 16000 Hz become -8937500 ns. Theora's denominator enters here too:
  // 30 frames at 30000/1001 last 1001000000 ns.
  const bool negative = units < 0;
  const guint64 magnitude = negative ? guint64(-units) : guint64(units);
  const guint64 time = pmf_util_uint64_scale_round(
      magnitude, PMF_SECOND * guint64(format.rate_denom), guint64(format.rate));
  return negative ? -gint64(time) : gint64(time);
}

PmfCaps *stream_caps(const StreamFormat &format, const std::vector<PmfBuffer *> &headers) {
  PmfCaps *caps = nullptr;
  switch (format.codec) {
    case Codec::kTheora:
      caps = pmf_caps_new_simple("video/x-theora", "width", G_TYPE_INT, format.width, "height",
                                 G_TYPE_INT, format.height, "framerate", PMF_TYPE_FRACTION,
                                 format.rate, format.rate_denom, "pixel-aspect-ratio",
                                 PMF_TYPE_FRACTION, format.par_n, format.par_d, NULL);
      break;
    case Codec::kVorbis:
    case Codec::kOpus:
    case Codec::kFlac:
    case Codec::kSpeex: {
      const char *type = format.codec == Codec::kVorbis ? "audio/x-vorbis"
                         : format.codec == Codec::kOpus ? "audio/x-opus"
                         : format.codec == Codec::kFlac ? "audio/x-flac"
                                                        : "audio/x-speex";
      caps = pmf_caps_new_simple(type, "rate", G_TYPE_INT, format.rate, "channels", G_TYPE_INT,
                                 format.channels, NULL);
      break;
    }
    case Codec::kOgmVideo:
      caps = pmf_caps_new_simple("application/x-ogm-video", NULL, NULL);
      break;
    case Codec::kOgmAudio:
      caps = pmf_caps_new_simple("application/x-ogm-audio", NULL, NULL);
      break;
    case Codec::kOgmText:
      caps = pmf_caps_new_simple("application/x-ogm-text", NULL, NULL);
      break;
    case Codec::kUnknown:
      // Returns before the header array is built, because caps of any kind have no structure to
      // hold a "streamheader" field.
      return pmf_caps_new_any();
  }
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (PmfBuffer *header : headers) {
    // Marks the caller's own buffer, while the array receives a copy of it. With no headers the
    // field is still set, to an empty array.
    PMF_BUFFER_FLAG_SET(header, PMF_BUFFER_FLAG_IN_CAPS);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_BUFFER);
    PmfBuffer *copy = pmf_buffer_copy(header);
    pmf_value_set_buffer(&value, copy);
    pmf_buffer_unref(copy);
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
  return caps;
}

const char *codec_name(Codec codec) {
  switch (codec) {
    case Codec::kVorbis:
      return "Vorbis";
    case Codec::kTheora:
      return "Theora";
    case Codec::kOpus:
      return "Opus";
    case Codec::kFlac:
      return "FLAC";
    case Codec::kSpeex:
      return "Speex";
    case Codec::kOgmVideo:
      return "OGM video";
    case Codec::kOgmAudio:
      return "OGM audio";
    case Codec::kOgmText:
      return "OGM text";
    case Codec::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace pmf::ogg
