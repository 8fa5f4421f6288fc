// mpegaudioparse: MPEG-1, MPEG-2 and MPEG-2.5 audio of layers I to III, one frame a buffer.
// Headers are decoded and candidate frames confirmed by the MPEG audio frame header library;
// a Xing, Info or VBRI frame opening the stream is read (frame count, table of contents,
// LAME encoder delay and padding) and not passed on: it gives the duration and the
// conversions between bytes and time.
#include <pmf/cxx/bytecursor.h>
#include <pmf/cxx/lock.h>

#include <pmf/mpegaudioframe/frameheader.h>
#include <pmf/mpegaudioframe/vbrheaders.h>
#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

PMF_DEBUG_CATEGORY_STATIC(mpegaudioparse_debug);
#define PMF_CAT_DEFAULT mpegaudioparse_debug

namespace {

namespace mp = pmf::mpegaudioparse;

struct PmfMpegAudioParser {
  PmfBaseParse parent;
  // The streaming thread's.
  mp::HeaderDecoder decoder;
  guint32 last_word;  // the header of the last frame found
  bool first_frame_seen;
  mp::FrameHeader stream;  // the values of the last frame's header
  gint spf;
  // Written in the streaming thread at the first frame, read by convert in any thread.
  mp::VbrHeaders *vbr PMF_PT_GUARDED_BY(pmf::object_lock(this));
  bool have_vbr PMF_GUARDED_BY(pmf::object_lock(this));
};

struct PmfMpegAudioParserClass {
  PmfBaseParseClass parent_class;
};

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], rate = (int) [ "
                    "8000, 48000 ], channels = (int) [ 1, 2 ], parsed = (boolean) true"));

}  // namespace

G_DEFINE_TYPE(PmfMpegAudioParser, pmf_mpeg_audio_parser, PMF_TYPE_BASE_PARSE)

namespace {

PmfMpegAudioParser *of(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, pmf_mpeg_audio_parser_get_type(), PmfMpegAudioParser);
}

gboolean start(PmfBaseParse *parse) {
  PmfMpegAudioParser *mpa = of(parse);
  mpa->decoder = mp::HeaderDecoder();
  mpa->last_word = 0;
  mpa->first_frame_seen = false;
  mpa->stream = mp::FrameHeader();
  mpa->spf = 0;
  pmf::object_lock(mpa)->lock();
  *mpa->vbr = mp::VbrHeaders();
  mpa->have_vbr = false;
  pmf::object_lock(mpa)->unlock();
  pmf_base_parse_set_min_frame_size(parse, 4);
  return TRUE;
}

// The bytes to the next byte that may begin a header, after the first.
gint distance_to_sync(const guint8 *data, guint size) {
  guint skip = 1;
  while (skip < size && data[skip] != 0xFF)
    ++skip;
  return gint(skip);
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) {
  PmfMpegAudioParser *mpa = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  if (size < 4) {
    *skipsize = gint(size);  // only when draining
    return FALSE;
  }
  const guint32 word = pmf::load_be<guint32>(data);
  mp::FrameHeader header;
  // Bytes that are no header at all are passed over quietly; a header failing a check draws
  // the framing code's warning.
  if (pmf::audio::mpeg_audio_header_fault(word) != pmf::audio::MpegAudioHeaderFault::kNone ||
      !mpa->decoder.decode(word, &header)) {
    *skipsize = distance_to_sync(data, size);
    pmf::audioparsers::warn_lost_sync(parse, *skipsize);
    return FALSE;
  }
  const bool like_last = (word & mp::kHeaderMatchMask) == (mpa->last_word & mp::kHeaderMatchMask);
  if (PMF_BASE_PARSE_LOST_SYNC(parse) || !like_last) {
    switch (mp::confirm_following_frames(data, size, word, header.frame_length, draining)) {
      case mp::Confirmation::kConfirmed:
        break;
      case mp::Confirmation::kRejected:
        *skipsize = 1;
        pmf::audioparsers::warn_lost_sync(parse, 1);
        return FALSE;
      case mp::Confirmation::kNeedMoreData:
        *skipsize = draining ? gint(size) : 0;
        if (draining)
          PMF_WARNING_OBJECT(parse, "last frame cut short: %u of %u bytes", size,
                             header.frame_length);
        return FALSE;
    }
  }
  if (draining && size < header.frame_length) {
    PMF_WARNING_OBJECT(parse, "last frame cut short: %u of %u bytes", size, header.frame_length);
    *skipsize = gint(size);
    return FALSE;
  }
  mpa->last_word = word;
  *framesize = header.frame_length;
  return TRUE;
}

// Upstream's size in bytes, 0 when it does not say.
guint64 upstream_size(PmfBaseParse *parse) {
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (!pmf_pad_query_peer_duration(parse->sinkpad, &format, &size) || size < 0)
    return 0;
  return guint64(size);
}

// The first frame: a Xing, Info or VBRI header in it gives the duration; such a frame holds
// no audio and is dropped.
bool read_first_frame(PmfBaseParse *parse, PmfBuffer *buffer, const mp::FrameHeader &header) {
  PmfMpegAudioParser *mpa = of(parse);
  mp::VbrHeaders headers;
  mp::read_vbr_headers(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), header, mpa->spf,
                       upstream_size(parse), &headers);
  guint64 frames = 0;
  if (headers.xing.flags & mp::kXingFrames)
    frames = headers.xing.frames;
  else if (headers.vbri.valid)
    frames = headers.vbri.frames;
  const bool found = headers.xing.flags != 0 || headers.vbri.valid;
  pmf::object_lock(mpa)->lock();
  *mpa->vbr = headers;
  mpa->have_vbr = found;
  pmf::object_lock(mpa)->unlock();
  const guint64 trimmed = guint64(headers.xing.encoder_delay) + headers.xing.encoder_padding;
  const guint64 samples = frames * guint64(mpa->spf);
  if (frames > 0 && samples > trimmed)
    pmf_base_parse_set_duration(
        parse, PMF_FORMAT_TIME,
        gint64(pmf_util_uint64_scale(samples - trimmed, PMF_SECOND, guint64(header.rate))), 0);
  return found;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfMpegAudioParser *mpa = of(parse);
  PmfBuffer *buffer = frame->buffer;
  mp::FrameHeader header;
  if (!mpa->decoder.decode(pmf::load_be<guint32>(PMF_BUFFER_DATA(buffer)), &header))
    return PMF_BASE_PARSE_FLOW_DROPPED;
  if (header.rate != mpa->stream.rate || header.channels != mpa->stream.channels ||
      header.layer != mpa->stream.layer || header.version != mpa->stream.version) {
    mpa->stream = header;
    mpa->spf = mp::samples_per_frame(header.layer, header.version);
    pmf_base_parse_set_frame_rate(parse, guint(header.rate), guint(mpa->spf), 0, 0);
    PMF_BUFFER_DURATION(buffer) =
        pmf_util_uint64_scale(guint64(mpa->spf), PMF_SECOND, guint64(header.rate));
    pmf::audioparsers::set_src_caps(
        parse, pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "mpegaudioversion",
                                   G_TYPE_INT, header.version, "layer", G_TYPE_INT, header.layer,
                                   "rate", G_TYPE_INT, header.rate, "channels", G_TYPE_INT,
                                   header.channels, "parsed", G_TYPE_BOOLEAN, TRUE, NULL));
  }
  if (!mpa->first_frame_seen) {
    mpa->first_frame_seen = true;
    if (read_first_frame(parse, buffer, header)) {
      PMF_BUFFER_DURATION(buffer) = 0;  // the header frame takes no time
      return PMF_BASE_PARSE_FLOW_DROPPED;
    }
  }
  return PMF_FLOW_OK;
}

// Bytes and time convert through the encoder's header when there is one.
gboolean convert(PmfBaseParse *parse, PmfFormat src_format, gint64 src_value, PmfFormat dest_format,
                 gint64 *dest_value) {
  PmfMpegAudioParser *mpa = of(parse);
  pmf::object_lock(mpa)->lock();
  bool done = false;
  if (mpa->have_vbr && src_value >= 0) {
    if (src_format == PMF_FORMAT_BYTES && dest_format == PMF_FORMAT_TIME) {
      PmfClockTime time = 0;
      done = mp::bytepos_to_time(*mpa->vbr, 0, src_value, &time, false);
      *dest_value = gint64(time);
    } else if (src_format == PMF_FORMAT_TIME && dest_format == PMF_FORMAT_BYTES) {
      done = mp::time_to_bytepos(*mpa->vbr, 0, PmfClockTime(src_value), dest_value);
    }
  }
  pmf::object_lock(mpa)->unlock();
  return done ||
         pmf_base_parse_convert_default(parse, src_format, src_value, dest_format, dest_value);
}

void finalize(GObject *object) noexcept {
  delete of(object)->vbr;
  G_OBJECT_CLASS(pmf_mpeg_audio_parser_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mpeg_audio_parser_class_init(PmfMpegAudioParserClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(mpegaudioparse_debug, "mpegaudioparse", 0, "MPEG audio parser");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "MPEG1 audio stream parser", "Codec/Parser/Audio",
      "Frames MPEG-1 layer 1, 2 and 3 audio streams", "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
  parse_class->convert = convert;
}

static void pmf_mpeg_audio_parser_init(PmfMpegAudioParser *mpa) {
  mpa->vbr = new mp::VbrHeaders();
}
