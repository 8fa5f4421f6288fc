// mpeg4videoparse: cuts an MPEG-4 Part 2 video elementary stream into one buffer per VOP on the
// base parser, with caps from the configuration headers.
#include "plugins-teskor/pmf/mpeg4videoparse/pmfmpeg4videoparse.h"

#include <cstring>
#include <utility>

// Cuts the stream at start codes and keeps the source caps in step with the configuration.
// check_valid_frame() scans the data offered by the base parser, while process_sc() notes header
// offsets, hands over configurations and tells when a VOP is complete. parse_frame() then renews
// the caps if needed and marks the frame as intra or delta, and pre_push_frame() may put the
// configuration in front of it. They share the offsets, intra_frame, config and update_caps in the
// element, so a frame must pass the check before it is parsed. Codec data from the sink caps goes
// through the same process_config().
#define PMF_CAT_DEFAULT pmf_mpeg4videoparse_debug

using namespace pmf::mpeg4videoparse;

namespace {

// The two templates differ only in "parsed", so the element's own output does not match its input.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) 4, parsed = (boolean) true, "
                    "systemstream = (boolean) false"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) 4, parsed = (boolean) false, "
                    "systemstream = (boolean) false"));

// GObject reserves property id 0, so the real ones start at 1.
enum { PROP_0, PROP_DROP, PROP_CONFIG_INTERVAL };

constexpr gboolean kDefaultDrop = TRUE;
constexpr guint kDefaultConfigInterval = 0;
constexpr guint kMaxConfigInterval = 3600;

// The frame flag saying its parsing has begun (the first of the subclass's bits).
constexpr guint kFrameFlagParsing = 0x10000;

// The fewest bytes a frame search needs.
constexpr guint kMinFrameSize = 6;

}  // namespace

G_DEFINE_TYPE(PmfMpeg4VParse, pmf_mpeg4vparse, PMF_TYPE_BASE_PARSE)

namespace {

PmfMpeg4VParse *of(PmfBaseParse *parse) {
  return PMF_MPEG4VIDEOPARSE(parse);
}

// -1 means "not seen", as 0 is a valid offset: an accepted frame has its first start code there.
void reset_frame(PmfMpeg4VParse *mp4vparse) {
  mp4vparse->last_sc = -1;
  mp4vparse->vop_offset = -1;
  mp4vparse->vos_offset = -1;
  mp4vparse->vo_offset = -1;
}

// Runs on start, on stop and from the instance's init, so that no configuration carries over from
// one run to the next. The values of the properties stay. Exchanging the pointer for null keeps a
// second reset from dropping the same reference again.
void reset(PmfMpeg4VParse *mp4vparse) {
  reset_frame(mp4vparse);
  mp4vparse->intra_frame = FALSE;
  mp4vparse->update_caps = TRUE;
  mp4vparse->profile = 0;
  if (mp4vparse->config)
    pmf_buffer_unref(std::exchange(mp4vparse->config, nullptr));
  mp4vparse->params = MPEG4Params{};
}

gboolean pmf_mpeg4vparse_start(PmfBaseParse *parse) noexcept {
  PMF_DEBUG_OBJECT(parse, "start");
  reset(of(parse));
  pmf_base_parse_set_min_frame_size(parse, kMinFrameSize);
  return TRUE;
}

gboolean pmf_mpeg4vparse_stop(PmfBaseParse *parse) noexcept {
  PMF_DEBUG_OBJECT(parse, "stop");
  reset(of(parse));
  return TRUE;
}

// Takes the |size| bytes at |data| as the configuration when they parse; the same bytes
// again change nothing.
gboolean pmf_mpeg4vparse_process_config(PmfMpeg4VParse *mp4vparse, const guint8 *data, guint size) {
  // Streams may repeat their headers; returning here leaves update_caps alone, so a repeat does
  // not rebuild the caps.
  if (mp4vparse->config && PMF_BUFFER_SIZE(mp4vparse->config) == size &&
      memcmp(PMF_BUFFER_DATA(mp4vparse->config), data, size) == 0)
    return TRUE;
  if (!pmf_mpeg4_params_parse_config(&mp4vparse->params, data, size)) {
    PMF_DEBUG_OBJECT(mp4vparse, "failed to parse config data (size %li)", glong(size));
    return FALSE;
  }
  PMF_LOG_OBJECT(mp4vparse, "accepting parsed config size %li", glong(size));
  if (mp4vparse->config)
    pmf_buffer_unref(mp4vparse->config);
  mp4vparse->config = pmf_buffer_new_and_alloc(size);
  memcpy(PMF_BUFFER_DATA(mp4vparse->config), data, size);
  // Copied only on success: a failed parse may already have changed params.profile, and the caps
  // are built from this copy.
  mp4vparse->profile = guint8(mp4vparse->params.profile);
  mp4vparse->update_caps = TRUE;
  return TRUE;
}

// Whether the VOP seen in the frame of the |size| bytes at |data| is intra coded.
gboolean vop_is_intra(PmfMpeg4VParse *mp4vparse, const guint8 *data, guint size) {
  // The start code takes four bytes, and the coding type is the top two bits of the byte after it:
  // 0x10 & 0xC0 is 0 and counts as intra, 0x50 leaves 0x40 and does not.
  const guint coding_type_at = guint(mp4vparse->vop_offset) + 4;
  if (coding_type_at >= size) {
    PMF_LOG_OBJECT(mp4vparse, "no data following VOP startcode");
    return FALSE;
  }
  return (data[coding_type_at] & 0xC0) == 0;  // vop_coding_type I
}

// Looks at the start code at |off|; TRUE when the frame ends there.
gboolean pmf_mpeg4vparse_process_sc(PmfMpeg4VParse *mp4vparse, const guint8 *data, guint size,
                                    gint off) {
  // next_start_code() gives only offsets with all four bytes present, so this read stays inside
  // the data.
  const guint8 code = data[off + 3];
  PMF_LOG_OBJECT(mp4vparse, "process startcode %x", code);

  // Once a VOP was seen, the next start code opens the following frame. A sequence end code is the
  // exception: it stays with the VOP before it, and the frame ends at the code after that or when
  // draining.
  if (mp4vparse->vop_offset >= 0 && code != kVisualObjectSequenceEnd) {
    mp4vparse->intra_frame = vop_is_intra(mp4vparse, data, size);
    PMF_LOG_OBJECT(mp4vparse, "ending frame of size %d, is intra %d", off, mp4vparse->intra_frame);
    return TRUE;
  }

  if (code <= kVideoObjectLast) {
    PMF_LOG_OBJECT(mp4vparse, "startcode is VO");
    mp4vparse->vo_offset = off;
  } else if (code == kVisualObjectSequence) {
    PMF_LOG_OBJECT(mp4vparse, "startcode is VOS");
    mp4vparse->vos_offset = off;
  } else if (code == kGroupOfVop || code == kVop) {
    if (code == kVop) {
      PMF_LOG_OBJECT(mp4vparse, "startcode is VOP");
      mp4vparse->vop_offset = off;
    } else {
      PMF_LOG_OBJECT(mp4vparse, "startcode is GOP");
    }
    // The configuration headers are what precedes the first GOP or VOP.
    if (mp4vparse->vos_offset >= 0 || mp4vparse->vo_offset >= 0) {
      // Everything from the frame's start is passed: with a VOS at 0 and a VOP at 40, that is the
      // first 40 bytes. The result is not needed, as bytes that do not parse leave the earlier
      // configuration in use.
      pmf_mpeg4vparse_process_config(mp4vparse, data, guint(off));
      // Without this, a VOP after a GOP header would hand over the headers again, with the GOP
      // header among them.
      mp4vparse->vos_offset = -1;
      mp4vparse->vo_offset = -1;
    }
  }
  return FALSE;
}

// The offset of the next 00 00 01 xx at or after |from| in the |size| bytes at |data|, -1
// when none is whole there.
gint next_start_code(const guint8 *data, guint size, guint from) {
  // The bound asks for the byte after the prefix too. On a byte above 1 at i + 2, the added 2 and
  // the loop's own step move the search just past it.
  for (guint i = from; i + 3 < size; ++i) {
    if (data[i + 2] > 1) {
      i += 2;  // no prefix can hold this byte but as its last
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      return gint(i);
  }
  return -1;
}

gboolean pmf_mpeg4vparse_check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame,
                                           guint *framesize, gint *skipsize) noexcept {
  PmfMpeg4VParse *mp4vparse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  *skipsize = 0;
  if (size < 5)
    return FALSE;
  // The base parser offers at most what fits in an int position.
  if (size > guint(G_MAXINT))
    return FALSE;

  // The flag travels with the frame: another call for the same frame keeps the offsets found so
  // far, and a new frame starts over.
  if (!(frame->flags & kFrameFlagParsing)) {
    PMF_LOG_OBJECT(mp4vparse, "parsing new frame");
    reset_frame(mp4vparse);
    frame->flags |= kFrameFlagParsing;
  } else {
    PMF_LOG_OBJECT(mp4vparse, "resuming frame parsing");
  }

  // -1 means that no opening start code was accepted yet. Until then the data is skipped or
  // searched until a VOS, VO, GOP or VOP code stands at offset 0.
  if (mp4vparse->last_sc == -1) {
    guint search_from = 0;
    for (;;) {
      const gint off = next_start_code(data, size, search_from);
      PMF_LOG_OBJECT(mp4vparse, "possible sync at buffer offset %d", off);
      // The last three bytes are kept, as they may be a prefix whose fourth byte is still to come:
      // of 100 bytes, 97 are skipped.
      if (off < 0) {
        *skipsize = gint(size - 3);
        return FALSE;
      }
      // Skipping up to the code puts it at offset 0 for a later call, which is where data[3] below
      // expects it.
      if (off > 0) {
        *skipsize = off;
        return FALSE;
      }
      const guint8 code = data[3];
      if (code <= kVideoObjectLast || code == kVisualObjectSequence || code == kGroupOfVop ||
          code == kVop) {
        mp4vparse->last_sc = 0;
        // The result can be ignored: no VOP offset is set yet, so the first code cannot end the
        // frame.
        pmf_mpeg4vparse_process_sc(mp4vparse, data, size, 0);
        break;
      }
      PMF_LOG_OBJECT(mp4vparse, "start code is no VOS, VO, VOP or GOP");
      if (size < kMinFrameSize)
        return FALSE;
      // Starting at 1 passes over the code that cannot open a frame; whatever is found next lies
      // above 0 and leads to a skip.
      search_from = 1;
    }
  }

  for (;;) {
    // last_sc is either a code already handled or the place where the previous call stopped; both
    // are behind us.
    const gint off = next_start_code(data, size, guint(mp4vparse->last_sc) + 1);
    if (off < 0)
      break;
    PMF_LOG_OBJECT(mp4vparse, "next start code at %d", off);
    mp4vparse->last_sc = off;
    if (pmf_mpeg4vparse_process_sc(mp4vparse, data, size, off)) {
      *framesize = guint(off);
      return TRUE;
    }
  }

  // With no further start code, process_sc() has not set intra_frame for this frame, and the value
  // of the previous one would remain. Data without a VOP counts as not intra.
  if (PMF_BASE_PARSE_DRAINING(parse)) {
    // The end of the stream: the rest is the last frame.
    mp4vparse->intra_frame = mp4vparse->vop_offset >= 0 && vop_is_intra(mp4vparse, data, size);
    *framesize = size;
    return TRUE;
  }
  // Resume where a start code may still be completed by more data.
  mp4vparse->last_sc = gint(size) - 4;
  *framesize = G_MAXUINT;
  return FALSE;
}

// Rebuilds the source caps from the sink caps and the configuration.
void update_src_caps(PmfMpeg4VParse *mp4vparse) {
  PmfBaseParse *parse = PMF_BASE_PARSE(mp4vparse);
  // Copying the sink caps keeps fields set upstream; the code below adds to them or replaces them.
  PmfCaps *caps = PMF_PAD_CAPS(parse->sinkpad)
                      ? pmf_caps_copy(PMF_PAD_CAPS(parse->sinkpad))
                      : pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, NULL);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_set(s, "systemstream", G_TYPE_BOOLEAN, FALSE, "parsed", G_TYPE_BOOLEAN, TRUE, NULL);
  if (mp4vparse->profile != 0) {
    gchar *profile = g_strdup_printf("%d", mp4vparse->profile);
    pmf_structure_set(s, "profile-level-id", G_TYPE_STRING, profile, NULL);
    g_free(profile);
  }
  if (mp4vparse->config)
    pmf_structure_set(s, "codec_data", PMF_TYPE_BUFFER, mp4vparse->config, NULL);
  const MPEG4Params &params = mp4vparse->params;
  if (params.width > 0 && params.height > 0)
    pmf_structure_set(s, "width", G_TYPE_INT, params.width, "height", G_TYPE_INT, params.height,
                      NULL);
  // The increment counts ticks of the resolution: 30000 and 1001 give 30000/1001 frames a second
  // and a latency of one frame, about 33.4 ms. Testing both values keeps a zero out of the
  // fraction and out of the divisor.
  if (params.fixed_time_increment != 0 && params.time_increment_resolution > 0) {
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION, params.time_increment_resolution,
                      params.fixed_time_increment, NULL);
    pmf_base_parse_set_frame_rate(parse, guint(params.time_increment_resolution),
                                  guint(params.fixed_time_increment), 0, 0);
    const PmfClockTime latency =
        pmf_util_uint64_scale(PMF_SECOND, guint64(params.fixed_time_increment),
                              guint64(params.time_increment_resolution));
    pmf_base_parse_set_latency(parse, latency, latency);
  }
  // The values are -1 for an unknown ratio and 0 before a configuration was read; neither belongs
  // in the caps.
  if (params.aspect_ratio_width > 0 && params.aspect_ratio_height > 0)
    pmf_structure_set(s, "pixel-aspect-ratio", PMF_TYPE_FRACTION, params.aspect_ratio_width,
                      params.aspect_ratio_height, NULL);
  pmf_pad_set_caps(parse->srcpad, caps);
  pmf_caps_unref(caps);
  mp4vparse->update_caps = FALSE;
}

PmfFlowReturn pmf_mpeg4vparse_parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) noexcept {
  PmfMpeg4VParse *mp4vparse = of(parse);
  // The check of this very frame may have brought a new configuration, so the caps are renewed
  // before the frame goes on.
  if (!PMF_PAD_CAPS(parse->srcpad) || mp4vparse->update_caps)
    update_src_caps(mp4vparse);

  // pre_push_frame() reads this flag to choose the frames that may carry the configuration.
  if (mp4vparse->intra_frame)
    PMF_BUFFER_FLAG_UNSET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_SET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);

  // A configuration from codec_data counts as much as one found in the stream.
  if (mp4vparse->drop && !mp4vparse->config) {
    PMF_DEBUG_OBJECT(mp4vparse, "dropping frame as no config yet");
    return PMF_BASE_PARSE_FLOW_DROPPED;
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn pmf_mpeg4vparse_pre_push_frame(PmfBaseParse *parse,
                                             PmfBaseParseFrame *frame) noexcept {
  PmfMpeg4VParse *mp4vparse = of(parse);
  if (mp4vparse->interval == 0)
    return PMF_FLOW_OK;

  PmfBuffer *buffer = frame->buffer;
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // The first valid timestamp, even that of a delta frame, starts the count, so the first
  // insertion comes no sooner than one interval later.
  if (!PMF_CLOCK_TIME_IS_VALID(mp4vparse->last_report))
    mp4vparse->last_report = timestamp;
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT))
    return PMF_FLOW_OK;

  // The times are unsigned, so a timestamp before the last report would wrap to a huge difference.
  // It counts as 0 instead, as a missing one does, and the interval is at least 1 here, so nothing
  // is inserted.
  const PmfClockTime diff = PMF_CLOCK_TIME_IS_VALID(timestamp) &&
                                    PMF_CLOCK_TIME_IS_VALID(mp4vparse->last_report) &&
                                    timestamp > mp4vparse->last_report
                                ? timestamp - mp4vparse->last_report
                                : 0;
  PMF_LOG_OBJECT(mp4vparse, "now %" PMF_TIME_FORMAT ", last config %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(timestamp), PMF_TIME_ARGS(mp4vparse->last_report));
  PMF_LOG_OBJECT(mp4vparse, "interval since last config %" PMF_TIME_FORMAT, PMF_TIME_ARGS(diff));
  if (PMF_TIME_AS_SECONDS(diff) < mp4vparse->interval)
    return PMF_FLOW_OK;

  PMF_LOG_OBJECT(mp4vparse, "inserting config in stream");
  if (PmfBuffer *config = mp4vparse->config) {
    const guint config_size = PMF_BUFFER_SIZE(config);
    // A frame that already starts with the same headers is left alone. The size is compared first,
    // so that memcmp() does not read past the end of a short frame.
    if (PMF_BUFFER_SIZE(buffer) < config_size ||
        memcmp(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(config), config_size) != 0) {
      const guint size = PMF_BUFFER_SIZE(buffer);
      PmfBuffer *joined = pmf_buffer_new_and_alloc(config_size + size);
      memcpy(PMF_BUFFER_DATA(joined), PMF_BUFFER_DATA(config), config_size);
      memcpy(PMF_BUFFER_DATA(joined) + config_size, PMF_BUFFER_DATA(buffer), size);
      // The joined buffer takes over the metadata, timestamp included. The old buffer is released
      // last, as its bytes and metadata are read until here.
      pmf_buffer_copy_metadata(joined, buffer, PMF_BUFFER_COPY_ALL);
      frame->buffer = joined;
      pmf_buffer_unref(buffer);
    } else {
      PMF_LOG_OBJECT(mp4vparse, "... but avoiding duplication");
    }
  }
  // Also reached when the frame already had the headers or no configuration is known; the interval
  // starts again in those cases too.
  if (PMF_CLOCK_TIME_IS_VALID(timestamp))
    mp4vparse->last_report = timestamp;
  return PMF_FLOW_OK;
}

// Succeeds even when codec_data is missing or does not parse, as the configuration can still come
// from the stream. The source caps are not set here: process_config() marks them as outdated, and
// the next parse_frame() rebuilds them.
gboolean pmf_mpeg4vparse_set_caps(PmfBaseParse *parse, PmfCaps *caps) noexcept {
  PmfMpeg4VParse *mp4vparse = of(parse);
  PMF_DEBUG_OBJECT(mp4vparse, "setcaps called with %" PMF_PTR_FORMAT, caps);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const GValue *value = s ? pmf_structure_get_value(s, "codec_data") : nullptr;
  if (value && G_VALUE_TYPE(value) == PMF_TYPE_BUFFER) {
    PmfBuffer *codec_data = pmf_value_get_buffer(value);
    if (codec_data)
      pmf_mpeg4vparse_process_config(mp4vparse, PMF_BUFFER_DATA(codec_data),
                                     PMF_BUFFER_SIZE(codec_data));
  }
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMpeg4VParse *mp4vparse = PMF_MPEG4VIDEOPARSE(object);
  switch (prop_id) {
    case PROP_DROP:
      mp4vparse->drop = g_value_get_boolean(value);
      break;
    case PROP_CONFIG_INTERVAL:
      mp4vparse->interval = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMpeg4VParse *mp4vparse = PMF_MPEG4VIDEOPARSE(object);
  switch (prop_id) {
    case PROP_DROP:
      g_value_set_boolean(value, mp4vparse->drop);
      break;
    case PROP_CONFIG_INTERVAL:
      g_value_set_uint(value, mp4vparse->interval);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfMpeg4VParse *mp4vparse = PMF_MPEG4VIDEOPARSE(object);
  // stop() drops the configuration as well; this catches one still held when the element is
  // destroyed.
  if (mp4vparse->config)
    pmf_buffer_unref(std::exchange(mp4vparse->config, nullptr));
  G_OBJECT_CLASS(pmf_mpeg4vparse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mpeg4vparse_class_init(PmfMpeg4VParseClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // G_PARAM_CONSTRUCT has GObject set "drop" to its default while the object is built, so the
  // instance's init leaves it out. "config-interval" has no such flag and gets its default there.
  g_object_class_install_property(
      gobject_class, PROP_DROP,
      g_param_spec_boolean(
          "drop", "drop",
          "Drop data untill valid configuration data is received either in the "
          "stream or through caps",
          kDefaultDrop,
          GParamFlags(G_PARAM_CONSTRUCT | G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_CONFIG_INTERVAL,
      g_param_spec_uint("config-interval", "Configuration Send Interval",
                        "Send Configuration Insertion Interval in seconds (configuration headers "
                        "will be multiplexed in the data stream when detected.) (0 = disabled)",
                        0, kMaxConfigInterval, kDefaultConfigInterval,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "MPEG 4 video elementary stream parser", "Codec/Parser/Video",
      "Parses MPEG-4 Part 2 elementary video streams", "Plumora developers");

  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = pmf_mpeg4vparse_start;
  parse_class->stop = pmf_mpeg4vparse_stop;
  parse_class->check_valid_frame = pmf_mpeg4vparse_check_valid_frame;
  parse_class->parse_frame = pmf_mpeg4vparse_parse_frame;
  parse_class->pre_push_frame = pmf_mpeg4vparse_pre_push_frame;
  parse_class->set_sink_caps = pmf_mpeg4vparse_set_caps;
}

// config must be null before reset(), which releases any pointer it finds there. last_report
// starts as no time, which pre_push_frame() takes as the sign to begin counting.
static void pmf_mpeg4vparse_init(PmfMpeg4VParse *mp4vparse) {
  mp4vparse->interval = kDefaultConfigInterval;
  mp4vparse->last_report = PMF_CLOCK_TIME_NONE;
  mp4vparse->config = nullptr;
  mp4vparse->params = MPEG4Params{};
  reset(mp4vparse);
}
