// h264parse: frames an H.264 stream into access units or NAL units on the base parser, and
// writes them as a byte stream or avc samples.
#include "plugins-teskor/pmf/videoparsers/pmfh264parser.h"

#include <cstring>
#include <utility>
#include <vector>

// Splits the input into NAL units, groups them into the frames downstream accepts and rewrites
// their framing where input and output differ. in_length_size drives the reading: 0 means start
// codes, another value the size of the avc length prefix. For each frame check_valid_frame finds
// the end, parse_frame then stores the parameter sets and updates caps and flags, and
// pre_push_frame last converts the bytes and inserts parameter sets. The three share the NAL
// state, the negotiated output and slice_seen, which tells across calls whether the current access
// unit already holds a slice.
PMF_DEBUG_CATEGORY_STATIC(pmf_h264_parser_debug);
#define PMF_CAT_DEFAULT pmf_h264_parser_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-h264, parsed = (boolean) true, stream-format = (string) { avc, "
                    "byte-stream }, alignment = (string) { au, nal }"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));

enum { PROP_0, PROP_CONFIG_INTERVAL };

// In seconds, the upper limit of the "config-interval" property.
constexpr guint kMaxConfigInterval = 3600;

// The frame flags: its parsing has begun; it ends an access unit.
constexpr guint kFrameFlagParsing = 0x10000;
// Set by check_valid_frame and read by parse_frame, which gives a frame without it a duration of
// 0.
constexpr guint kFrameFlagEndsAccessUnit = 0x20000;

// The prefix of the avc samples this parser writes from a byte stream.
constexpr guint kOutLengthSize = 4;

// One NAL unit of a frame: where its framing (start code or length) begins, where its header
// byte is, and where its bytes end (trailing zeros left out).
struct Unit {
  // For the bytes 00 00 00 01 67 42 00 alone in a frame, start is 0, header 4 and end 6: the last
  // zero is padding.
  guint start;
  guint header;
  guint end;
};

}  // namespace

G_DEFINE_TYPE(PmfH264Parser, pmf_h264_parser, PMF_TYPE_BASE_PARSE)

namespace {

PmfH264Parser *of(PmfBaseParse *parse) {
  return PMF_H264_PARSER(parse);
}

// Leaves in_length_size alone, since it describes the input and is set by start and set_sink_caps.
// The log object is set after the NAL state is cleared, so it holds whatever that clearing does.
// Also releases codec_data, which is why finalize calls it too.
void reset(PmfH264Parser *h264parse) {
  pmf_h264_nal_state_reset(&h264parse->nal);
  h264parse->nal.log_object = h264parse;
  h264parse->negotiated = FALSE;
  h264parse->resume = 0;
  h264parse->slice_seen = FALSE;
  h264parse->synced = FALSE;
  h264parse->caps_stale = TRUE;
  h264parse->last_config = PMF_CLOCK_TIME_NONE;
  h264parse->config_sent = FALSE;
  if (h264parse->codec_data)
    pmf_buffer_unref(std::exchange(h264parse->codec_data, nullptr));
}

gboolean start(PmfBaseParse *parse) noexcept {
  PmfH264Parser *h264parse = of(parse);
  reset(h264parse);
  // Input counts as a byte stream until set_sink_caps finds codec_data.
  h264parse->in_length_size = 0;
  // Six bytes hold a four-byte start code, the NAL header and the byte after it, the most that is
  // read to classify a unit.
  pmf_base_parse_set_min_frame_size(parse, 6);
  return TRUE;
}

gboolean stop(PmfBaseParse *parse) noexcept {
  reset(of(parse));
  return TRUE;
}

// avc input names its prefix size and parameter sets in codec_data.
gboolean set_sink_caps(PmfBaseParse *parse, PmfCaps *caps) noexcept {
  PmfH264Parser *h264parse = of(parse);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const GValue *value = s ? pmf_structure_get_value(s, "codec_data") : nullptr;
  const gchar *format = s ? pmf_structure_get_string(s, "stream-format") : nullptr;
  // Without a codec_data buffer, or with a stream-format other than avc, the input is read by
  // start codes. codec_data with no stream-format counts as avc.
  if (!value || G_VALUE_TYPE(value) != PMF_TYPE_BUFFER || (format && strcmp(format, "avc") != 0)) {
    h264parse->in_length_size = 0;
    return TRUE;
  }
  // Reading codec_data also loads its parameter sets into the NAL state, so the source caps can be
  // filled before any set appears in the stream. If it does not parse, the caps are refused, as
  // the prefix size would be unknown.
  PmfBuffer *codec_data = pmf_value_get_buffer(value);
  guint length_size = 0;
  if (!codec_data ||
      !pmf_h264_parse_read_codec_data(&h264parse->nal, PMF_BUFFER_DATA(codec_data),
                                      PMF_BUFFER_SIZE(codec_data), &length_size, nullptr)) {
    PMF_WARNING_OBJECT(h264parse, "codec_data does not parse");
    return FALSE;
  }
  h264parse->in_length_size = length_size;
  if (h264parse->codec_data)
    pmf_buffer_unref(h264parse->codec_data);
  // Takes a reference of its own, because the one in the caps lasts only as long as they do. The
  // stale mark makes the next parse_frame write it to the source caps.
  h264parse->codec_data = pmf_buffer_ref(codec_data);
  h264parse->caps_stale = TRUE;
  return TRUE;
}

// Big-endian: 00 00 01 02 gives 258. The caller makes sure that size bytes are there.
guint read_length(const guint8 *data, guint size) {
  guint length = 0;
  for (guint i = 0; i < size; i++)
    length = length << 8 | data[i];
  return length;
}

// Where the unit that follows the header byte at |after| begins, -1 when it is not (whole)
// there yet: the next start code (with a zero byte before it) or the end of the length.
gint64 next_unit_start(PmfH264Parser *h264parse, const guint8 *data, guint size, guint unit_start,
                       guint header) {
  // The prefix is whole here, since header_of found a header byte behind it. The sum is made in 64
  // bits so that a huge length cannot wrap round to a small offset. With a 4-byte prefix at 0 and
  // a length of 10 the next unit begins at 14, given only if 14 is within size.
  if (h264parse->in_length_size) {
    const guint64 next = guint64(unit_start) + h264parse->in_length_size +
                         read_length(data + unit_start, h264parse->in_length_size);
    return next <= size ? gint64(next) : -1;
  }
  const gssize code = pmf_h264_find_start_code(data, size, header + 1);
  if (code < 0)
    return -1;
  // A zero before the three-byte code makes it a four-byte one and goes with the next unit: a code
  // at 20 with a zero at 19 gives 19. The first test keeps this unit's own header byte from being
  // taken for that zero.
  return code > gssize(header + 1) && data[code - 1] == 0 ? code - 1 : code;
}

// The header byte of the unit whose framing begins at |start|, or -1 when not there yet.
gint64 header_of(PmfH264Parser *h264parse, const guint8 *data, guint size, guint start) {
  guint header = start + h264parse->in_length_size;
  // The third byte tells the start codes apart: 1 means three bytes long, otherwise four. This
  // holds only if start is at a start code.
  if (!h264parse->in_length_size) {
    if (start + 4 > size)
      return -1;
    header = start + (data[start + 2] == 1 ? 3 : 4);
  }
  return header < size ? gint64(header) : -1;
}

// The header byte of that unit when the byte after it is there too (a slice's first bits).
gint64 header_and_next_of(PmfH264Parser *h264parse, const guint8 *data, guint size, guint start) {
  // begins_access_unit reads both bytes, so callers wait until the second has arrived.
  const gint64 header = header_of(h264parse, data, size, start);
  return header >= 0 && guint64(header) + 1 < size ? header : -1;
}

// Whether the unit with header byte at |header| (and one byte after it) begins an access unit
// after one that already holds a slice or not.
bool begins_access_unit(const guint8 *header, bool slice_seen) {
  // A delimiter opens an access unit in any case. Other units do so only after a slice, because
  // parameter sets and SEI before the first slice belong to the picture that follows them. In
  // ue(v) the value 0 is the single bit 1, so the top bit of the byte after the header marks the
  // first slice of a picture: 65 88 begins one, while 65 40 continues it.
  const guint type = PMF_H264_NAL_TYPE(header[0]);
  if (type == NAL_AU_DELIMITER)
    return true;
  if (!slice_seen)
    return false;
  if (type == NAL_SEI || type == NAL_SPS || type == NAL_PPS || (type >= 14 && type <= 18))
    return true;
  // A slice whose first_mb_in_slice (ue(v)) is 0.
  return PMF_H264_NAL_IS_SLICE(type) && (header[1] & 0x80) != 0;
}

void negotiate(PmfH264Parser *h264parse);

// Returns FALSE so that check_valid_frame can pass the result straight on. The warning comes once
// per loss, until parse_frame sets synced again.
gboolean lose_sync(PmfH264Parser *h264parse, gint *skipsize, gint skip) {
  if (h264parse->synced) {
    PMF_WARNING_OBJECT(h264parse, "lost sync, skipping %d bytes", skip);
    h264parse->synced = FALSE;
  }
  *skipsize = skip;
  return FALSE;
}

// Whether a frame may begin at |data|: a start code, or (avc) a length and a header byte whose
// forbidden bit is clear.
bool frame_starts_here(PmfH264Parser *h264parse, const guint8 *data, guint size) {
  // A zero length is refused, as it leaves no header byte to judge the unit by. The start code
  // test reads up to four bytes, which the caller's minimum of six covers.
  if (h264parse->in_length_size)
    return size > h264parse->in_length_size && (data[h264parse->in_length_size] & 0x80) == 0 &&
           read_length(data, h264parse->in_length_size) > 0;
  return (data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Called again with more data until the frame's end is known. The frame flag keeps the first step
// from running twice, and resume and slice_seen carry the progress from call to call.
gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) noexcept {
  PmfH264Parser *h264parse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  *skipsize = 0;
  if (size < 6 || size > guint(G_MAXINT))
    return FALSE;

  // Must come before the first cut, since out_au decides where frames end.
  if (!h264parse->negotiated)
    negotiate(h264parse);
  if (!(frame->flags & kFrameFlagParsing)) {
    if (!frame_starts_here(h264parse, data, size)) {
      // Length-prefixed data has no marker to search for, so each byte is tried in turn. A byte
      // stream jumps to the next start code or, without one, keeps the last two bytes in case a
      // code begins there: 98 of 100 are skipped.
      if (h264parse->in_length_size)
        return lose_sync(h264parse, skipsize, 1);
      const gssize code = pmf_h264_find_start_code(data, size, 0);
      return lose_sync(h264parse, skipsize, code > 0 ? gint(code) : gint(size - 2));
    }
    const gint64 header = header_and_next_of(h264parse, data, size, 0);
    if (header < 0)
      return FALSE;
    // The flag may still be set from the frame before. It is cleared first if this unit opens an
    // access unit, and only then set by the unit's own type; the other way round, a first slice
    // would be forgotten.
    if (begins_access_unit(data + header, h264parse->slice_seen))
      h264parse->slice_seen = FALSE;
    h264parse->slice_seen |= PMF_H264_NAL_IS_SLICE(PMF_H264_NAL_TYPE(data[header]));
    h264parse->resume = 0;
    frame->flags |= kFrameFlagParsing;
  }

  // resume is the start of the last unit known to belong to the frame; each round looks at the one
  // after it. Take whole access units with a delimiter at 0, an SPS at 6, a slice at 20 and
  // another picture's first slice at 500. The SPS and the slice at 20 are taken in, as no slice
  // came before them, and the one at 500 ends the frame with a size of 500.
  for (;;) {
    const guint start = h264parse->resume;
    const gint64 header = header_of(h264parse, data, size, start);
    const gint64 next =
        header < 0 ? -1 : next_unit_start(h264parse, data, size, start, guint(header));
    const gint64 next_header =
        next < 0 ? -1 : header_and_next_of(h264parse, data, size, guint(next));
    // Nothing has changed in this round, so a later call repeats it from the same place. A unit
    // that ends exactly at size waits as well, because only the unit after it tells whether the
    // access unit is over.
    if (next_header < 0)
      break;
    // With NAL alignment the frame ends at the next unit whatever that is. slice_seen is then not
    // updated for that unit here, since it becomes the first of the next frame and is counted
    // there.
    const bool new_au = begins_access_unit(data + next_header, h264parse->slice_seen);
    if (!h264parse->out_au || new_au) {
      // The frame ends where the next unit begins; it ends an access unit when that unit
      // begins the next.
      if (new_au) {
        h264parse->slice_seen = FALSE;
        frame->flags |= kFrameFlagEndsAccessUnit;
      }
      *framesize = guint(next);
      return TRUE;
    }
    // Comes after the test above, which needs to know about the slices before this unit and not
    // about the unit itself.
    h264parse->slice_seen |= PMF_H264_NAL_IS_SLICE(PMF_H264_NAL_TYPE(data[next_header]));
    h264parse->resume = guint(next);
  }
  // No unit will follow, so what is left forms the last frame and closes its access unit.
  if (draining) {
    frame->flags |= kFrameFlagEndsAccessUnit;
    *framesize = size;
    return TRUE;
  }
  return FALSE;
}

// The units of the |size| bytes at |data| (one frame).
std::vector<Unit> units_of(PmfH264Parser *h264parse, const guint8 *data, guint size) {
  // Repeats the walk of check_valid_frame over a finished frame. A last unit with no successor, or
  // with a length running past the frame, is ended at size. A remainder too short for framing and
  // a header byte is left out.
  std::vector<Unit> units;
  guint start = 0;
  while (start < size) {
    const gint64 header = header_of(h264parse, data, size, start);
    if (header < 0)
      break;
    gint64 next = next_unit_start(h264parse, data, size, start, guint(header));
    if (next < 0 || next > gint64(size))
      next = size;
    guint end = guint(next);
    // A NAL unit does not end in a zero byte, so in a byte stream such zeros are padding. In avc
    // the length is exact and nothing is trimmed. The header byte is kept in either case.
    if (!h264parse->in_length_size)
      while (end > guint(header) + 1 && data[end - 1] == 0)
        end--;
    units.push_back({start, guint(header), end});
    start = guint(next);
  }
  return units;
}

// Null for other values, for which update_src_caps writes no profile.
const char *profile_name(guint profile_idc) {
  switch (profile_idc) {
    case 66:
      return "baseline";
    case 77:
      return "main";
    case 88:
      return "extended";
    case 100:
      return "high";
    case 110:
      return "high-10";
    case 122:
      return "high-4:2:2";
    case 244:
      return "high-4:4:4";
    default:
      return nullptr;
  }
}

// Chooses the output format and alignment among what downstream takes: the input's format
// and access units when it takes them.
void negotiate(PmfH264Parser *h264parse) {
  PmfBaseParse *parse = PMF_BASE_PARSE(h264parse);
  PmfCaps *peer = pmf_pad_peer_get_caps(parse->srcpad);
  // Each field is tried alone, in caps that hold nothing else. With no caps from a peer, anything
  // is taken, so the input's format and access units win.
  auto takes = [peer](const char *field, const char *value) {
    if (!peer)
      return true;
    PmfCaps *caps = pmf_caps_new_simple("video/x-h264", field, G_TYPE_STRING, value, NULL);
    const bool ok = pmf_caps_can_intersect(caps, peer);
    pmf_caps_unref(caps);
    return ok;
  };
  const bool in_avc = h264parse->in_length_size != 0;
  // The other format is the fallback and is not tested itself; likewise NAL alignment when access
  // units are refused.
  h264parse->out_avc = takes("stream-format", in_avc ? "avc" : "byte-stream") ? in_avc : !in_avc;
  h264parse->out_au = takes("alignment", "au");
  if (peer)
    pmf_caps_unref(peer);
  // The choice then holds until reset.
  h264parse->negotiated = TRUE;
  PMF_DEBUG_OBJECT(h264parse, "output %s, %s", h264parse->out_avc ? "avc" : "byte-stream",
                   h264parse->out_au ? "au" : "nal");
}

void update_src_caps(PmfH264Parser *h264parse) {
  PmfBaseParse *parse = PMF_BASE_PARSE(h264parse);
  PmfCaps *caps =
      pmf_caps_new_simple("video/x-h264", "parsed", G_TYPE_BOOLEAN, TRUE, "stream-format",
                          G_TYPE_STRING, h264parse->out_avc ? "avc" : "byte-stream", "alignment",
                          G_TYPE_STRING, h264parse->out_au ? "au" : "nal", NULL);
  // Without an SPS the caps name only the format, the alignment and any codec_data.
  if (const PmfH264Sps *sps = h264parse->nal.sps) {
    if (sps->width > 0 && sps->height > 0)
      pmf_caps_set_simple(caps, "width", G_TYPE_INT, sps->width, "height", G_TYPE_INT, sps->height,
                          NULL);
    // Both parts of a caps fraction are signed ints, hence the upper limit on time_scale; den is
    // made in 64 bits and tested after reduction.
    if (sps->timing_info_present_flag && sps->num_units_in_tick > 0 && sps->time_scale > 0 &&
        sps->time_scale <= G_MAXINT) {
      // Two ticks a frame.
      guint64 n = sps->time_scale, den = 2ull * sps->num_units_in_tick;
      // Euclid's algorithm: when b reaches 0, a is the greatest common divisor and both parts are
      // divided by it. A time_scale of 60000 with 1001 units in a tick gives 60000/2002, a divisor
      // of 2 and so 30000/1001.
      for (guint64 a = n, b = den; b != 0;) {
        const guint64 r = a % b;
        a = b;
        b = r;
        if (b == 0) {
          n /= a;
          den /= a;
        }
      }
      if (den <= G_MAXINT) {
        pmf_caps_set_simple(caps, "framerate", PMF_TYPE_FRACTION, gint(n), gint(den), NULL);
        pmf_base_parse_set_frame_rate(parse, guint(n), guint(den), 0, 0);
      }
    }
    if (sps->sar_width > 0 && sps->sar_height > 0)
      pmf_caps_set_simple(caps, "pixel-aspect-ratio", PMF_TYPE_FRACTION, gint(sps->sar_width),
                          gint(sps->sar_height), NULL);
    if (const char *profile = profile_name(sps->profile_idc))
      pmf_caps_set_simple(caps, "profile", G_TYPE_STRING, profile, NULL);
    // level_idc is ten times the level: 31 is written "3.1" and 40 is written "4".
    gchar *level = sps->level_idc % 10
                       ? g_strdup_printf("%u.%u", sps->level_idc / 10, sps->level_idc % 10)
                       : g_strdup_printf("%u", sps->level_idc / 10);
    pmf_caps_set_simple(caps, "level", G_TYPE_STRING, level, NULL);
    g_free(level);
  }
  // A byte stream carries its parameter sets in the data, so codec_data goes only with avc.
  if (h264parse->out_avc && h264parse->codec_data)
    pmf_caps_set_simple(caps, "codec_data", PMF_TYPE_BUFFER, h264parse->codec_data, NULL);
  PMF_DEBUG_OBJECT(h264parse, "source caps %" PMF_PTR_FORMAT, caps);
  pmf_pad_set_caps(parse->srcpad, caps);
  pmf_caps_unref(caps);
  h264parse->caps_stale = FALSE;
}

// Stores and decodes a parameter set; TRUE when it differs from the one stored.
bool take_parameter_set(PmfH264Parser *h264parse, const guint8 *unit, guint size) {
  // unit begins at the NAL header byte, which the bit reader skips. Decoding comes first, so a set
  // that does not decode is never stored and leaves the caps alone.
  const guint type = PMF_H264_NAL_TYPE(unit[0]);
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, unit + 1, size - 1);
  if (type == NAL_SPS ? !pmf_nal_decode_sps(&h264parse->nal, &bs)
                      : !pmf_nal_decode_pps(&h264parse->nal, &bs)) {
    PMF_WARNING_OBJECT(h264parse, "parameter set of type %u does not decode", type);
    return false;
  }
  // The stored copy is compared before the new one replaces it.
  PmfBuffer **stored = type == NAL_SPS ? h264parse->nal.sps_nals : h264parse->nal.pps_nals;
  // Stored sets have four bytes in front of the NAL unit, so a 20-byte set is held in 24 bytes and
  // compared from the fifth. A match in any slot means that nothing is new, which spares the caps
  // when a stream repeats its sets.
  for (guint i = 0; i < (type == NAL_SPS ? PMF_H264_MAX_SPS_COUNT : PMF_H264_MAX_PPS_COUNT); i++)
    if (stored[i] && PMF_BUFFER_SIZE(stored[i]) == size + 4 &&
        memcmp(PMF_BUFFER_DATA(stored[i]) + 4, unit, size) == 0)
      return false;
  return pmf_h264_parse_store_nal(&h264parse->nal, unit, size) >= 0;
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) noexcept {
  PmfH264Parser *h264parse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  h264parse->synced = TRUE;
  if (!h264parse->negotiated)
    negotiate(h264parse);

  bool idr = false, changed = false;
  for (const Unit &u : units_of(h264parse, data, size)) {
    const guint type = PMF_H264_NAL_TYPE(data[u.header]);
    // Needs at least one byte after the header, as there is nothing to decode otherwise.
    if ((type == NAL_SPS || type == NAL_PPS) && u.end > u.header + 1)
      changed |= take_parameter_set(h264parse, data + u.header, u.end - u.header);
    idr |= type == NAL_SLICE_IDR;
  }
  // codec_data is built here only for avc made from a byte stream; avc input keeps the one from
  // its caps. It has to be ready before update_src_caps, which puts it in the caps. If none can be
  // made, the earlier one stays.
  if (changed) {
    h264parse->caps_stale = TRUE;
    if (h264parse->out_avc && !h264parse->in_length_size) {
      if (PmfBuffer *codec_data = pmf_h264_parse_make_codec_data(&h264parse->nal, kOutLengthSize)) {
        if (h264parse->codec_data)
          pmf_buffer_unref(h264parse->codec_data);
        h264parse->codec_data = codec_data;
      }
    }
  }
  if (h264parse->caps_stale || !PMF_PAD_CAPS(parse->srcpad))
    update_src_caps(h264parse);

  // Only a frame with an IDR slice counts as a key frame. With NAL alignment a parameter set sent
  // on its own is therefore a delta unit.
  if (idr)
    PMF_BUFFER_FLAG_UNSET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_SET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  // A unit that does not end its access unit takes no time: the next one has its time.
  if (!(frame->flags & kFrameFlagEndsAccessUnit))
    PMF_BUFFER_DURATION(frame->buffer) = 0;
  return PMF_FLOW_OK;
}

// Appends a unit with the output's framing.
void append_unit(PmfH264Parser *h264parse, std::vector<guint8> &out, const guint8 *unit,
                 guint size) {
  if (h264parse->out_avc) {
    // The prefix has to match the codec_data in the source caps: the input's size when that is
    // passed on, kOutLengthSize when parse_frame built it.
    const guint length_size =
        h264parse->in_length_size ? h264parse->in_length_size : kOutLengthSize;
    // Written from the highest byte down: a size of 258 with a 4-byte prefix gives 00 00 01 02.
    // Bytes above the fourth are 0, because size has only 32 bits.
    for (guint i = length_size; i-- > 0;)
      out.push_back(guint8(i < 4 ? size >> (8 * i) : 0));
  } else {
    out.insert(out.end(), {0, 0, 0, 1});
  }
  out.insert(out.end(), unit, unit + size);
}

// Whether the parameter sets go out before this frame. A byte stream made from avc samples
// (whose parameter sets were in the codec data only) has them before its first picture and
// every IDR picture; "config-interval" adds more.
bool config_due(PmfH264Parser *h264parse, PmfBuffer *buffer, bool has_config) {
  const bool key = !PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  const bool from_avc = !h264parse->out_avc && h264parse->in_length_size != 0;
  // A frame that carries parameter sets needs no more. config_sent is updated only after this
  // test, so the first frame without sets still gets them, even if it is no key frame.
  const bool needed = from_avc && !has_config && (key || !h264parse->config_sent);
  h264parse->config_sent |= has_config || needed;
  if (needed) {
    if (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(buffer)))
      h264parse->last_config = PMF_BUFFER_TIMESTAMP(buffer);
    return true;
  }
  // The interval applies to key frames of whole access units only.
  if (h264parse->config_interval == 0 || !h264parse->out_au || !key)
    return false;
  const PmfClockTime now = PMF_BUFFER_TIMESTAMP(buffer);
  // Sets already in the frame count as sent and restart the interval. Without a timestamp the
  // interval cannot be measured, so nothing is added.
  if (has_config || !PMF_CLOCK_TIME_IS_VALID(now)) {
    if (PMF_CLOCK_TIME_IS_VALID(now))
      h264parse->last_config = now;
    return false;
  }
  // With an interval of 5 and the last sets at 10 s, a key frame at 12 s goes without and one at
  // 15 s gets them. If none were sent yet, they are due at once.
  if (PMF_CLOCK_TIME_IS_VALID(h264parse->last_config) &&
      now < h264parse->last_config + h264parse->config_interval * PMF_SECOND)
    return false;
  h264parse->last_config = now;
  return true;
}

// Writes the frame in the output's framing, with the parameter sets in front when due.
PmfFlowReturn pre_push_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) noexcept {
  // Runs after parse_frame and depends on it for the delta flag that config_due reads and for the
  // stored parameter sets.
  PmfH264Parser *h264parse = of(parse);
  PmfBuffer *buffer = frame->buffer;
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const std::vector<Unit> units = units_of(h264parse, data, PMF_BUFFER_SIZE(buffer));
  bool has_config = false;
  for (const Unit &u : units) {
    const guint type = PMF_H264_NAL_TYPE(data[u.header]);
    has_config |= type == NAL_SPS || type == NAL_PPS;
  }
  const bool insert = config_due(h264parse, buffer, has_config);
  const bool same_framing = h264parse->out_avc == (h264parse->in_length_size != 0);
  // The common case: the buffer goes on as it is, without a copy.
  if (same_framing && !insert)
    return PMF_FLOW_OK;

  std::vector<guint8> out;
  out.reserve(PMF_BUFFER_SIZE(buffer) + 64);
  if (insert) {
    PMF_LOG_OBJECT(h264parse, "inserting the parameter sets");
    // The SPS go first because a PPS refers to one. The four bytes in front of each stored unit
    // are skipped, and append_unit writes the output's framing instead.
    for (PmfBuffer *nal : h264parse->nal.sps_nals)
      if (nal)
        append_unit(h264parse, out, PMF_BUFFER_DATA(nal) + 4, PMF_BUFFER_SIZE(nal) - 4);
    for (PmfBuffer *nal : h264parse->nal.pps_nals)
      if (nal)
        append_unit(h264parse, out, PMF_BUFFER_DATA(nal) + 4, PMF_BUFFER_SIZE(nal) - 4);
  }
  // With the same framing a unit is copied with its own start code or length and any zeros after
  // it, up to where the next begins or, for the last, to the buffer's end. Otherwise only header
  // to end is taken and framed anew. u must stay a reference, since its address is used to reach
  // the next element of the vector.
  for (const Unit &u : units) {
    if (same_framing)
      out.insert(out.end(), data + u.start,
                 data + (&u == &units.back() ? PMF_BUFFER_SIZE(buffer) : (&u + 1)->start));
    else
      append_unit(h264parse, out, data + u.header, u.end - u.header);
  }
  PmfBuffer *written = pmf_buffer_new_and_alloc(guint(out.size()));
  memcpy(PMF_BUFFER_DATA(written), out.data(), out.size());
  // Carries over the timestamp and the flags and duration that parse_frame set. The old buffer is
  // released last, as data and the units point into it until the copy is made.
  pmf_buffer_copy_metadata(written, buffer, PMF_BUFFER_COPY_ALL);
  frame->buffer = written;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// A new interval counts from the next frame config_due sees; last_config is kept.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_CONFIG_INTERVAL)
    PMF_H264_PARSER(object)->config_interval = g_value_get_uint(value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_CONFIG_INTERVAL)
    g_value_set_uint(value, PMF_H264_PARSER(object)->config_interval);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

// reset gives up codec_data, then the parent class finishes the object.
void finalize(GObject *object) noexcept {
  reset(PMF_H264_PARSER(object));
  G_OBJECT_CLASS(pmf_h264_parser_parent_class)->finalize(object);
}

}  // namespace

static void pmf_h264_parser_class_init(PmfH264ParserClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_h264_parser_debug, "h264parse", 0, "H.264 parser");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_CONFIG_INTERVAL,
      g_param_spec_uint("config-interval", "SPS PPS Send Interval",
                        "Send the SPS and PPS in front of IDR access units every this many "
                        "seconds (0 = disabled)",
                        0, kMaxConfigInterval, 0,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "H.264 parser", "Codec/Parser/Video",
                                       "Frames H.264 video streams into access units or NAL units",
                                       "Plumora developers");
  // The base parser calls these in the streaming thread: start and the sink caps first, then
  // check, parse and pre-push for each frame.
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->set_sink_caps = set_sink_caps;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
  parse_class->pre_push_frame = pre_push_frame;
}

static void pmf_h264_parser_init(PmfH264Parser *h264parse) {
  // The NAL state and codec_data need defined values before reset, which clears the one and
  // releases the other if set. reset does not touch in_length_size and out_au, so they are set
  // here.
  memset(&h264parse->nal, 0, sizeof h264parse->nal);
  h264parse->codec_data = nullptr;
  h264parse->in_length_size = 0;
  h264parse->out_au = TRUE;
  reset(h264parse);
}
