// mpegvideoparse: cuts an MPEG-1/2 video elementary stream into pictures on the base parser.
#include "plugins-teskor/pmf/videoparsers/pmfmpegvideoparser.h"

#include <cstring>
#include <utility>

// Cuts the incoming bytes at MPEG start codes and turns what the headers say into source caps and
// delta-unit flags. For each frame check_valid_frame first finds a start code to begin at, then
// walks the later ones until ends_frame reports a boundary, noting on the way where the picture
// and sequence headers lie. parse_frame relies on those two offsets, so it has to run on the
// finished frame before reset_frame clears them for the next. The stored sequence header outlives
// single frames: it decides when caps are renewed and, with "drop" on, whether frames may go out
// yet.
PMF_DEBUG_CATEGORY_STATIC(pmf_mpeg_video_parser_debug);
#define PMF_CAT_DEFAULT pmf_mpeg_video_parser_debug

using namespace pmf::mpegvideoparse;

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) [ 1, 2 ], systemstream = (boolean) false, "
                    "parsed = (boolean) true"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) [ 1, 2 ], systemstream = (boolean) false"));

// GObject reserves property id 0, so PROP_0 only holds that place and the real ids start at 1.
enum { PROP_0, PROP_DROP, PROP_GOP_SPLIT };

// The frame flag saying its parsing has begun (the first of the subclass's bits).
constexpr guint kFrameFlagParsing = 0x10000;

// A start code and the byte after it.
constexpr guint kMinFrameSize = 4;

}  // namespace

G_DEFINE_TYPE(PmfMpegVideoParser, pmf_mpeg_video_parser, PMF_TYPE_BASE_PARSE)

namespace {

// In front of a picture these codes belong to its frame; after one, the same codes mark the next
// frame. Slice, extension and user data codes are not among them, so they stay inside the current
// frame.
bool begins_frame(guint8 code) {
  return code == kSequenceHeaderCode || code == kGroupStartCode || code == kPictureStartCode;
}

PmfMpegVideoParser *of(PmfBaseParse *parse) {
  return PMF_MPEG_VIDEO_PARSER(parse);
}

// A frame starts with its own start code, whose value byte is at offset 3; resuming at 4 keeps the
// search from finding that code again and ending the frame at length 0. The offsets use -1 for
// none because 0 is a valid position.
void reset_frame(PmfMpegVideoParser *mpvparse) {
  mpvparse->resume = 4;
  mpvparse->picture_offset = -1;
  mpvparse->sequence_offset = -1;
}

// Shared by start, stop, finalize and instance init. It releases the owned config and nulls it, so
// repeated calls are harmless, and it leaves the two properties as they were set.
void reset(PmfMpegVideoParser *mpvparse) {
  reset_frame(mpvparse);
  mpvparse->synced = FALSE;
  mpvparse->key_frame = FALSE;
  if (mpvparse->config)
    pmf_buffer_unref(std::exchange(mpvparse->config, nullptr));
  mpvparse->sequence = MPEGSeqHdr{};
}

gboolean start(PmfBaseParse *parse) noexcept {
  reset(of(parse));
  pmf_base_parse_set_min_frame_size(parse, kMinFrameSize);
  return TRUE;
}

gboolean stop(PmfBaseParse *parse) noexcept {
  reset(of(parse));
  return TRUE;
}

// The offset of the next start code's value byte at or after |from| in [data, data + size),
// -1 when none is whole there.
gint next_start_code(const guint8 *data, guint size, guint from) {
  // Three prefix bytes precede a value byte, so the search starts at from - 3 and from must be at
  // least 3. With from = 4 it starts at byte 1, and a start code at offset 0 is not found again.
  if (from < 3)
    from = 3;
  if (from >= size)
    return -1;
  // All ones cannot pass for the beginning of a 00 00 01 prefix, so only bytes inside the given
  // range can make a match.
  guint32 sync_word = 0xFFFFFFFF;
  const guint8 *at = mpeg_util_find_start_code(&sync_word, data + from - 3, data + size);
  return at && at < data + size ? gint(at - data) : -1;
}

// Where a frame may begin in the |size| bytes at |data|: the offset of its start code, or -1.
// With |need_sequence|, only a sequence header will do.
gint find_frame_start(const guint8 *data, guint size, bool need_sequence) {
  // Passing value + 1 moves past the code just seen. With five stray bytes before a sequence
  // header, its value byte is at 8 and the result is 5.
  for (gint value = next_start_code(data, size, 3); value >= 0;
       value = next_start_code(data, size, guint(value) + 1)) {
    const guint8 code = data[value];
    if (need_sequence ? code == kSequenceHeaderCode : begins_frame(code))
      return value - 3;
  }
  return -1;
}

// Whether the start code |code| at |offset| ends the frame being built.
bool ends_frame(PmfMpegVideoParser *mpvparse, guint8 code, gint offset) {
  // Until a picture is noted nothing ends the frame, which keeps leading headers with their
  // picture; only the first sequence header is remembered. For a sequence header at 0, a GOP
  // header at 140, a picture at 148 and another picture at 9000, the frame ends at 9000, unless
  // gop_split is on, when it runs on to the next GOP or sequence header.
  if (mpvparse->picture_offset < 0) {
    if (code == kPictureStartCode)
      mpvparse->picture_offset = offset;
    else if (code == kSequenceHeaderCode && mpvparse->sequence_offset < 0)
      mpvparse->sequence_offset = offset;
    return false;
  }
  if (mpvparse->gop_split)
    return code == kSequenceHeaderCode || code == kGroupStartCode;
  return begins_frame(code);
}

gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) noexcept {
  PmfMpegVideoParser *mpvparse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  *skipsize = 0;
  // Offsets are kept as gint with -1 for none, so a larger buffer could not be addressed. Below
  // four bytes there is no whole start code to look at.
  if (size < kMinFrameSize || size > guint(G_MAXINT))
    return FALSE;

  // The flag stays with the frame while it is offered again with more data, so the start is
  // checked and the offsets are reset just once per frame.
  if (!(frame->flags & kFrameFlagParsing)) {
    // With "drop" on and no configuration stored, a GOP or picture header is not enough to begin a
    // frame.
    const bool need_sequence = mpvparse->drop && !mpvparse->config;
    const gint start_at = find_frame_start(data, size, need_sequence);
    // If no start is found, all but the last three bytes are skipped, as those may be the prefix
    // of a code whose value byte has yet to arrive. As size is at least 4, at least one byte goes.
    if (start_at != 0) {
      *skipsize = start_at > 0 ? start_at : gint(size - 3);
      if (mpvparse->synced) {
        PMF_WARNING_OBJECT(mpvparse, "lost sync, skipping %d bytes", *skipsize);
        mpvparse->synced = FALSE;
      }
      return FALSE;
    }
    reset_frame(mpvparse);
    // The frame's first code is run through ends_frame for its side effect of noting a picture or
    // sequence header at offset 0. The result can be ignored: with picture_offset just reset it is
    // false.
    ends_frame(mpvparse, data[3], 0);
    frame->flags |= kFrameFlagParsing;
  }

  for (gint value = next_start_code(data, size, mpvparse->resume); value >= 0;
       value = next_start_code(data, size, guint(value) + 1)) {
    const gint offset = value - 3;
    if (ends_frame(mpvparse, data[value], offset)) {
      *framesize = guint(offset);
      return TRUE;
    }
  }
  // No further start code can come to close the frame, so whatever remains is the last one, even
  // if it holds no picture.
  if (PMF_BASE_PARSE_DRAINING(parse)) {
    *framesize = size;
    return TRUE;
  }
  // Resume where a start code may still be completed by more data.
  mpvparse->resume = MAX(size - 3, 4u);
  return FALSE;
}

// Takes the sequence header at |offset| of the frame's |size| bytes at |data| with the
// extensions after it as the configuration; TRUE when it changed.
bool take_sequence_header(PmfMpegVideoParser *mpvparse, const guint8 *data, guint size,
                          guint offset) {
  // Without a later start code of another kind the configuration runs to the end of the data. With
  // the header at 0, an extension at 12 and a GOP header at 22, the loop passes the extension and
  // stops at value byte 25, giving end = 22.
  guint end = size;
  for (gint value = next_start_code(data, size, offset + 4); value >= 0;
       value = next_start_code(data, size, guint(value) + 1)) {
    if (data[value] != kExtensionStartCode && data[value] != kUserDataStartCode) {
      end = guint(value) - 3;
      break;
    }
  }
  const guint length = end - offset;
  // Streams often repeat the same sequence header; a byte-for-byte match skips the parse and the
  // caps update. User data is part of the comparison, so a change there alone counts as a new
  // configuration.
  if (mpvparse->config && PMF_BUFFER_SIZE(mpvparse->config) == length &&
      memcmp(PMF_BUFFER_DATA(mpvparse->config), data + offset, length) == 0)
    return false;
  MPEGSeqHdr sequence;
  // Parsing goes into a local first, so on failure the previous config and sequence stay in force
  // together.
  if (!mpeg_util_parse_sequence_hdr(&sequence, data + offset, data + end)) {
    PMF_WARNING_OBJECT(mpvparse, "sequence header of %u bytes does not parse", length);
    return false;
  }
  if (mpvparse->config)
    pmf_buffer_unref(mpvparse->config);
  mpvparse->config = pmf_buffer_new_and_alloc(length);
  memcpy(PMF_BUFFER_DATA(mpvparse->config), data + offset, length);
  mpvparse->sequence = sequence;
  return true;
}

// The profile and level names of an MPEG-2 sequence extension's profile_and_level_indication.
void profile_and_level(guint indication, const char **profile, const char **level) {
  static const char *const kProfiles[8] = {nullptr, "high",   "spatial", "snr",
                                           "main",  "simple", nullptr,   nullptr};
  *profile = nullptr;
  *level = nullptr;
  if (indication & 0x80) {
    // Escaped: the 4:2:2 and multi-view profiles.
    switch (indication & 0x0F) {
      case 0x2:
        *profile = "4:2:2";
        *level = "high";
        break;
      case 0x5:
        *profile = "4:2:2";
        *level = "main";
        break;
      case 0xA:
      case 0xB:
      case 0xD:
      case 0xE:
        *profile = "multiview";
        break;
      default:
        break;
    }
    return;
  }
  *profile = kProfiles[(indication >> 4) & 0x7];
  switch (indication & 0x0F) {
    case 10:
      *level = "low";
      break;
    case 8:
      *level = "main";
      break;
    case 6:
      *level = "high-1440";
      break;
    case 4:
      *level = "high";
      break;
    default:
      break;
  }
}

// Runs only after take_sequence_header has stored a new header, so config is set and sequence
// matches it.
void update_src_caps(PmfMpegVideoParser *mpvparse) {
  PmfBaseParse *parse = PMF_BASE_PARSE(mpvparse);
  const MPEGSeqHdr &seq = mpvparse->sequence;
  PmfCaps *caps =
      pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, gint(seq.mpeg_version),
                          "systemstream", G_TYPE_BOOLEAN, FALSE, "parsed", G_TYPE_BOOLEAN, TRUE,
                          "width", G_TYPE_INT, seq.width, "height", G_TYPE_INT, seq.height,
                          "interlaced", G_TYPE_BOOLEAN, seq.mpeg_version == 2 && !seq.progressive,
                          "codec_data", PMF_TYPE_BUFFER, mpvparse->config, NULL);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // A zero in either part means no usable rate; the caps then carry no framerate and the base
  // parser is not told one.
  if (seq.fps_n > 0 && seq.fps_d > 0) {
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION, seq.fps_n, seq.fps_d, NULL);
    pmf_base_parse_set_frame_rate(parse, guint(seq.fps_n), guint(seq.fps_d), 0, 0);
  }
  if (seq.par_w > 0 && seq.par_h > 0)
    pmf_structure_set(s, "pixel-aspect-ratio", PMF_TYPE_FRACTION, seq.par_w, seq.par_h, NULL);
  if (seq.mpeg_version == 2) {
    const char *profile, *level;
    profile_and_level(seq.profile << 4 | seq.level, &profile, &level);
    if (profile)
      pmf_structure_set(s, "profile", G_TYPE_STRING, profile, NULL);
    if (level)
      pmf_structure_set(s, "level", G_TYPE_STRING, level, NULL);
  }
  PMF_DEBUG_OBJECT(mpvparse, "source caps %" PMF_PTR_FORMAT, caps);
  pmf_pad_set_caps(parse->srcpad, caps);
  pmf_caps_unref(caps);
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) noexcept {
  PmfMpegVideoParser *mpvparse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  mpvparse->synced = TRUE;

  // The configuration is taken before the checks below, so the frame that brings the first
  // sequence header is itself let through.
  if (mpvparse->sequence_offset >= 0 &&
      take_sequence_header(mpvparse, data, size, guint(mpvparse->sequence_offset)))
    update_src_caps(mpvparse);
  if (!mpvparse->config) {
    // Reached when a sequence header was found but did not parse; config stays null, so
    // check_valid_frame goes on looking for another sequence header.
    if (mpvparse->drop) {
      PMF_DEBUG_OBJECT(mpvparse, "dropping a frame before the first sequence header");
      return PMF_BASE_PARSE_FLOW_DROPPED;
    }
    if (!PMF_PAD_CAPS(parse->srcpad) && PMF_PAD_CAPS(parse->sinkpad)) {
      // Nothing known yet but what upstream said.
      PmfCaps *caps = pmf_caps_copy(PMF_PAD_CAPS(parse->sinkpad));
      pmf_caps_set_simple(caps, "parsed", G_TYPE_BOOLEAN, TRUE, NULL);
      pmf_pad_set_caps(parse->srcpad, caps);
      pmf_caps_unref(caps);
    }
  }

  MPEGPictureHdr picture;
  // The tests run in this order because picture is filled only by the parse. A frame without a
  // picture, or whose picture header does not parse, counts as a delta unit; under gop_split the
  // first picture decides.
  const bool key =
      mpvparse->picture_offset >= 0 &&
      mpeg_util_parse_picture_hdr(&picture, data + mpvparse->picture_offset, data + size) &&
      picture.pic_type == kPictureTypeI;
  if (key)
    PMF_BUFFER_FLAG_UNSET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_SET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMpegVideoParser *mpvparse = PMF_MPEG_VIDEO_PARSER(object);
  switch (prop_id) {
    case PROP_DROP:
      mpvparse->drop = g_value_get_boolean(value);
      break;
    case PROP_GOP_SPLIT:
      mpvparse->gop_split = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMpegVideoParser *mpvparse = PMF_MPEG_VIDEO_PARSER(object);
  switch (prop_id) {
    case PROP_DROP:
      g_value_set_boolean(value, mpvparse->drop);
      break;
    case PROP_GOP_SPLIT:
      g_value_set_boolean(value, mpvparse->gop_split);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Releases the config buffer if one is still held; this has to happen before the parent's
  // finalize, which ends the instance.
  reset(PMF_MPEG_VIDEO_PARSER(object));
  G_OBJECT_CLASS(pmf_mpeg_video_parser_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mpeg_video_parser_class_init(PmfMpegVideoParserClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_mpeg_video_parser_debug, "mpegvideoparse", 0,
                          "MPEG-1/2 video parser");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DROP,
      g_param_spec_boolean("drop", "drop", "Drop data until a sequence header is received", TRUE,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_GOP_SPLIT,
      g_param_spec_boolean("gop-split", "gop-split",
                           "Split the stream at group-of-pictures and sequence headers only, "
                           "one buffer per group of pictures",
                           FALSE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "MPEG video elementary stream parser", "Codec/Parser/Video",
      "Frames MPEG-1 and MPEG-2 video elementary streams", "Plumora developers");

  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

// GObject hands over a zeroed instance, so gop_split already has its default of FALSE, while drop
// must be set to agree with the default declared in class_init.
static void pmf_mpeg_video_parser_init(PmfMpegVideoParser *mpvparse) {
  mpvparse->drop = TRUE;
  mpvparse->config = nullptr;
  reset(mpvparse);
}
