// flacparse: a FLAC stream's "fLaC" marker and metadata blocks go out first, one a buffer,
// flagged as headers and carried in the caps' streamheader; then one frame a buffer. A frame
// ends where the next valid frame header begins (CRC-8 checked); with
// "check-frame-checksums" its CRC-16 footer must match as well. Frame and sample numbers give
// the times.
#include <cstring>
#include <vector>

#include "plugins-oskel/pmf/audioparsers/audioparse_common.h"
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"
#include "plugins-oskel/pmf/audioparsers/flacframe.h"

PMF_DEBUG_CATEGORY_STATIC(flacparse_debug);
#define PMF_CAT_DEFAULT flacparse_debug

namespace {

using namespace pmf::audioparsers;

enum class Phase { kMarker, kMetadata, kFrames };

// Frame flag: the search for the frame's end has begun (|scan_at| and |crc| hold).
constexpr guint kFrameFlagScanning = 0x10000;
// A frame longer than this without an end found was no frame.
constexpr guint kMaxFrameSize = 1u << 20;

struct PmfFlacParse {
  PmfBaseParse parent;
  // Set before streaming.
  gboolean check_checksums;
  // The streaming thread's.
  Phase phase;
  FlacStreamInfo info;
  bool have_info;
  std::vector<PmfBuffer *> *headers;  // metadata held until the last block (owned)
  guint nominal_blocksize;            // of fixed-blocksize streams
  CapsKey caps_key;                   // of caps made from frame headers, without STREAMINFO
  FlacFrameHeader current;            // the header of the frame whose end is searched
  guint scan_at;                      // where the search for the end resumes
  guint16 crc;                        // CRC-16 of the bytes before |scan_at|
  guint checked_end;                  // the first end found where the CRC-16 held, 0 before one
};

struct PmfFlacParseClass {
  PmfBaseParseClass parent_class;
};

enum { PROP_0, PROP_CHECK_FRAME_CHECKSUMS };

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-flac"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-flac, framed = (boolean) true, channels = (int) [ 1, 8 ], rate = "
                    "(int) [ 1, 655350 ]"));

}  // namespace

G_DEFINE_TYPE(PmfFlacParse, pmf_flac_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfFlacParse *of(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, pmf_flac_parse_get_type(), PmfFlacParse);
}

void drop_headers(PmfFlacParse *flac) {
  for (PmfBuffer *buffer : *flac->headers)
    pmf_buffer_unref(buffer);
  flac->headers->clear();
}

gboolean start(PmfBaseParse *parse) {
  PmfFlacParse *flac = of(parse);
  flac->phase = Phase::kMarker;
  flac->info = FlacStreamInfo{};
  flac->have_info = false;
  drop_headers(flac);
  flac->nominal_blocksize = 0;
  flac->caps_key.reset();
  pmf_base_parse_set_min_frame_size(parse, 4);
  return TRUE;
}

gboolean stop(PmfBaseParse *parse) {
  drop_headers(of(parse));
  return TRUE;
}

gboolean check_metadata(PmfBaseParse *parse, const guint8 *data, guint *framesize, gint *skipsize) {
  PmfFlacParse *flac = of(parse);
  if (flac->phase == Phase::kMarker) {
    if (data[0] == 'f' && data[1] == 'L' && data[2] == 'a' && data[3] == 'C') {
      *framesize = 4;
      return TRUE;
    }
    // A stream cut in the middle: frames only.
    PMF_WARNING_OBJECT(parse, "no fLaC marker; looking for frames");
    flac->phase = Phase::kFrames;
    *skipsize = 0;
    return FALSE;
  }
  const guint length = (guint(data[1]) << 16) | (guint(data[2]) << 8) | data[3];
  *framesize = kFlacMetadataHeaderSize + length;
  return TRUE;
}

// The bytes to the next possible frame sync after the first byte.
gint distance_to_sync(const guint8 *data, guint size) {
  guint skip = 1;
  while (skip + 1 < size && !(data[skip] == 0xFF && (data[skip + 1] & 0xFE) == 0xF8))
    ++skip;
  return gint(skip);
}

// Whether |next| may be the header of the frame after |current|.
bool follows(const FlacFrameHeader &current, const FlacFrameHeader &next) {
  return next.variable == current.variable && next.number > current.number &&
         next.channels == current.channels;
}

// Where the search for the frame's end goes on after |flac->scan_at|: the next byte when
// the checksum is followed byte by byte (noting where it first holds), else the next 0xFF.
guint next_candidate(PmfFlacParse *flac, const guint8 *data, guint size) {
  const guint at = flac->scan_at;
  if (flac->check_checksums) {
    if (flac->crc == 0 && !flac->checked_end)
      flac->checked_end = at;
    flac->crc = flac_crc16(flac->crc, data + at, 1);
    return at + 1;
  }
  const void *sync = memchr(data + at + 1, 0xFF, size - (at + 1));
  return sync ? guint(static_cast<const guint8 *>(sync) - data) : size;
}

// The number the frame after |current| carries.
guint64 expected_next(const FlacFrameHeader &current) {
  return current.number + (current.variable ? current.blocksize : 1);
}

gboolean check_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, const guint8 *data, guint size,
                     guint *framesize, gint *skipsize) {
  PmfFlacParse *flac = of(parse);
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  if (!(frame->flags & kFrameFlagScanning)) {
    switch (flac_frame_header_parse(data, size, &flac->current)) {
      case FlacHeaderResult::kNeedMore:
        if (!draining) {
          *skipsize = 0;
          return FALSE;
        }
        [[fallthrough]];
      case FlacHeaderResult::kInvalid:
        *skipsize = distance_to_sync(data, size);
        pmf::audioparsers::warn_lost_sync(parse, *skipsize);
        return FALSE;
      case FlacHeaderResult::kValid:
        break;
    }
    frame->flags |= kFrameFlagScanning;
    flac->scan_at = flac->current.header_size;
    flac->crc = flac_crc16(0, data, flac->scan_at);
    flac->checked_end = 0;
  }
  // The next frame's header, where this frame's bytes check.
  const guint limit = flac->have_info && flac->info.max_framesize
                          ? flac->info.max_framesize + kFlacMaxFrameHeaderSize
                          : kMaxFrameSize;
  while (flac->scan_at + 1 < size && flac->scan_at <= limit) {
    const guint at = flac->scan_at;
    if (data[at] == 0xFF && (data[at + 1] & 0xFE) == 0xF8) {
      FlacFrameHeader next;
      const FlacHeaderResult result = flac_frame_header_parse(data + at, size - at, &next);
      if (result == FlacHeaderResult::kNeedMore && !draining)
        break;
      if (result == FlacHeaderResult::kValid && follows(flac->current, next)) {
        if (!flac->check_checksums || flac->crc == 0) {
          *framesize = at;
          return TRUE;
        }
        // Bytes between a whole frame and the next: the frame ends where its checksum held.
        if (flac->checked_end) {
          PMF_WARNING_OBJECT(parse, "%u stray bytes after frame %" G_GUINT64_FORMAT,
                             at - flac->checked_end, flac->current.number);
          *framesize = flac->checked_end;
          return TRUE;
        }
        if (next.number == expected_next(flac->current)) {
          PMF_WARNING_OBJECT(parse, "frame %" G_GUINT64_FORMAT " fails its checksum; dropped",
                             flac->current.number);
          frame->flags &= ~kFrameFlagScanning;
          *skipsize = gint(at);
          return FALSE;
        }
      }
    }
    flac->scan_at = next_candidate(flac, data, size);
  }
  if (flac->scan_at > limit) {
    if (flac->checked_end) {
      // A whole frame, then bytes that lead to no frame.
      *framesize = flac->checked_end;
      return TRUE;
    }
    frame->flags &= ~kFrameFlagScanning;
    *skipsize = distance_to_sync(data, size);
    pmf::audioparsers::warn_lost_sync(parse, *skipsize);
    return FALSE;
  }
  if (draining) {
    // The last frame runs to the end of the stream.
    const guint16 crc = flac_crc16(flac->crc, data + flac->scan_at, size - flac->scan_at);
    if (flac->check_checksums && crc != 0) {
      PMF_WARNING_OBJECT(parse, "last frame fails its checksum; dropped");
      *skipsize = gint(size);
      return FALSE;
    }
    *framesize = size;
    return TRUE;
  }
  *skipsize = 0;
  return FALSE;
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) {
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  if (of(parse)->phase != Phase::kFrames) {
    if (size < 4) {
      *skipsize = gint(size);  // only when draining
      return FALSE;
    }
    return check_metadata(parse, data, framesize, skipsize);
  }
  return check_frame(parse, frame, data, size, framesize, skipsize);
}

PmfCaps *stream_caps(PmfFlacParse *flac, gint rate, gint channels) {
  PmfCaps *caps = pmf_caps_new_simple("audio/x-flac", "framed", G_TYPE_BOOLEAN, TRUE, "rate",
                                      G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, NULL);
  if (flac->headers->empty())
    return caps;
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  // Copies: the buffers pushed carry the caps, which must not hold them in turn.
  for (PmfBuffer *header : *flac->headers) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_BUFFER);
    PmfBuffer *copy = pmf_buffer_copy(header);
    pmf_value_take_buffer(&value, copy);
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
  return caps;
}

PmfFlowReturn parse_metadata(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfFlacParse *flac = of(parse);
  PmfBuffer *buffer = frame->buffer;
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  bool last = false;
  if (flac->phase == Phase::kMarker) {
    flac->phase = Phase::kMetadata;
  } else {
    last = (data[0] & 0x80) != 0;
    if ((data[0] & 0x7F) == 0) {
      flac->have_info =
          flac_stream_info_parse(data + kFlacMetadataHeaderSize,
                                 PMF_BUFFER_SIZE(buffer) - kFlacMetadataHeaderSize, &flac->info);
      if (!flac->have_info)
        PMF_WARNING_OBJECT(parse, "STREAMINFO unreadable");
    }
  }
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS);
  PMF_BUFFER_TIMESTAMP(buffer) = 0;
  PMF_BUFFER_DURATION(buffer) = 0;
  flac->headers->push_back(pmf_buffer_ref(buffer));
  if (!last)
    return PMF_BASE_PARSE_FLOW_DROPPED;  // held until the caps carry every header
  flac->phase = Phase::kFrames;
  pmf_base_parse_set_min_frame_size(parse, kFlacMaxFrameHeaderSize);
  if (flac->have_info) {
    pmf::audioparsers::set_src_caps(parse, stream_caps(flac, flac->info.rate, flac->info.channels));
    if (flac->info.min_blocksize == flac->info.max_blocksize)
      flac->nominal_blocksize = flac->info.max_blocksize;
    if (flac->info.total_samples)
      pmf_base_parse_set_duration(parse, PMF_FORMAT_TIME,
                                  gint64(pmf_util_uint64_scale(flac->info.total_samples, PMF_SECOND,
                                                               guint64(flac->info.rate))),
                                  0);
  }
  return PMF_FLOW_OK;
}

// Before the last metadata block: the blocks held for the caps.
PmfFlowReturn pre_push_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfFlacParse *flac = of(parse);
  if (!PMF_BUFFER_FLAG_IS_SET(frame->buffer, PMF_BUFFER_FLAG_IN_CAPS) || flac->headers->empty())
    return PMF_FLOW_OK;
  PmfCaps *caps = PMF_PAD_CAPS(parse->srcpad);
  for (std::size_t i = 0; i + 1 < flac->headers->size(); ++i) {
    PmfBuffer *header = pmf_buffer_make_metadata_writable(pmf_buffer_ref((*flac->headers)[i]));
    pmf_buffer_set_caps(header, caps);
    if (const PmfFlowReturn ret = pmf_pad_push(parse->srcpad, header); ret != PMF_FLOW_OK)
      return ret;
  }
  drop_headers(flac);
  return PMF_FLOW_OK;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfFlacParse *flac = of(parse);
  if (flac->phase != Phase::kFrames)
    return parse_metadata(parse, frame);
  PmfBuffer *buffer = frame->buffer;
  FlacFrameHeader header;
  if (flac_frame_header_parse(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &header) !=
      FlacHeaderResult::kValid)
    return PMF_BASE_PARSE_FLOW_DROPPED;  // the last bytes of a stream, no frame
  const gint rate = header.rate ? header.rate : flac->info.rate;
  if (rate <= 0)
    return PMF_BASE_PARSE_FLOW_DROPPED;
  if (!flac->have_info && flac->caps_key.update(guint64(rate) | guint64(header.channels) << 32))
    pmf::audioparsers::set_src_caps(parse, stream_caps(flac, rate, header.channels));
  if (!header.variable && flac->nominal_blocksize == 0)
    flac->nominal_blocksize = header.blocksize;
  const guint64 sample = header.variable ? header.number : header.number * flac->nominal_blocksize;
  PMF_BUFFER_TIMESTAMP(buffer) = pmf_util_uint64_scale(sample, PMF_SECOND, guint64(rate));
  PMF_BUFFER_DURATION(buffer) =
      pmf_util_uint64_scale(sample + header.blocksize, PMF_SECOND, guint64(rate)) -
      PMF_BUFFER_TIMESTAMP(buffer);
  PMF_BUFFER_OFFSET_END(buffer) = sample + header.blocksize;
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) noexcept {
  if (id == PROP_CHECK_FRAME_CHECKSUMS)
    of(object)->check_checksums = g_value_get_boolean(value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  if (id == PROP_CHECK_FRAME_CHECKSUMS)
    g_value_set_boolean(value, of(object)->check_checksums);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void finalize(GObject *object) noexcept {
  PmfFlacParse *flac = of(object);
  drop_headers(flac);
  delete flac->headers;
  G_OBJECT_CLASS(pmf_flac_parse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flac_parse_class_init(PmfFlacParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(flacparse_debug, "flacparse", 0, "FLAC audio stream parser");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_CHECK_FRAME_CHECKSUMS,
      g_param_spec_boolean("check-frame-checksums", "Check frame checksums",
                           "Also require each frame's CRC-16 footer to match", FALSE,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "FLAC audio stream parser",
                                       "Codec/Parser/Audio", "Frames FLAC audio streams",
                                       "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
  parse_class->pre_push_frame = pre_push_frame;
}

static void pmf_flac_parse_init(PmfFlacParse *flac) {
  flac->headers = new std::vector<PmfBuffer *>();
}
