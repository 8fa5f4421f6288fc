// What the Ogg demuxer knows of the codecs it maps: a logical stream's codec from its first
// packet, how many header packets follow, each data packet's duration and key flag, granule
// positions to sample or frame counts, and the caps of its pad.
#pragma once

#include <glib.h>
#include <ogg/ogg.h>
#include <pmf/pmf.h>

#include <vector>

#include "plugins-vellam/ext/ogg/ogmheader.h"
#include "plugins-vellam/ext/ogg/vorbisparse.h"

namespace pmf::ogg {

enum class Codec {
  kUnknown,
  kVorbis,
  kTheora,
  kOpus,
  kFlac,
  kSpeex,
  kOgmVideo,
  kOgmAudio,
  kOgmText
};

// A logical stream's format, as its header packets give it.
struct StreamFormat {
  Codec codec = Codec::kUnknown;
  guint header_packets = 0;  // header packets at the start of the stream
  gint rate = 0;             // samples per second; Theora: frame rate numerator
  gint rate_denom = 1;       // Theora: frame rate denominator
  gint channels = 0;
  gint width = 0;  // Theora picture
  gint height = 0;
  gint par_n = 1;
  gint par_d = 1;
  guint granule_shift = 0;          // Theora: bits of the frames since the last key frame
  bool granule_counts = true;       // Theora 3.2.1 and later: granules count frames from one
  gint64 pre_skip = 0;              // Opus: samples the decoder drops at the start
  gint speex_packet_samples = 0;    // Speex: frame size times frames per packet
  gint speex_lookahead = 0;         // Speex: the encoder's look-ahead of the stream's mode
  PmfOggStream vorbis = {};         // Vorbis block sizes and modes
  gint vorbis_previous_block = -1;  // the block size of the last packet; -1 at the start
  OgmHeader ogm;                    // OGM streams: their stream header
};

// Reads a stream's first packet into |format|; FALSE for a codec not mapped here or a header
// too short for its codec.
bool identify_stream(const guint8 *data, guint size, StreamFormat *format);

// Whether |packet|, the stream's packet |index| (from 0) after its first, is a header.
bool is_header_packet(const StreamFormat &format, guint index, const ogg_packet *packet);

// Takes header packet |index| (from 1) beyond the first into |format| (the Vorbis setup
// header's modes); FALSE for a header that cannot be read.
bool read_header_packet(StreamFormat *format, guint index, ogg_packet *packet);

// The duration of a data packet in samples or frames (updating what Vorbis keeps of the last
// block); -1 when it cannot be told from the packet.
gint64 packet_duration(StreamFormat *format, const guint8 *data, guint size);

// Whether a data packet can be decoded on its own.
bool packet_is_key(const StreamFormat &format, const guint8 *data, guint size);

// The samples or frames up to the end of the packet with granule position |granule|; -1 for
// none.
gint64 granule_to_units(const StreamFormat &format, gint64 granule);

// Whether a page's granule position is the start of its last packet (OGM) rather than its end.
bool granule_is_start(const StreamFormat &format);

// Where the stream's first data packet starts, in samples or frames: 0, except in Speex, whose
// granule positions count the input's samples with the encoder's look-ahead before them.
gint64 first_packet_units(const StreamFormat &format);

// Samples or frames |units| as nanoseconds.
gint64 units_to_time(const StreamFormat &format, gint64 units);

// The caps of the stream's pad with |headers| in "streamheader" (each marked IN_CAPS).
PmfCaps *stream_caps(const StreamFormat &format, const std::vector<PmfBuffer *> &headers);

// The codec's name for tags and warnings.
const char *codec_name(Codec codec);

}  // namespace pmf::ogg
