// h263parse: cuts an H.263 stream into pictures on the base parser.
#include "plugins-teskor/pmf/videoparsers/pmfh263parse.h"

// Cuts the input at picture start codes, so a buffer runs from one start code up to the next.
// check_valid_frame skips to a start code, decodes the picture header once per frame and then
// looks for the following start code, keeping its place in the element between calls. parse_frame
// relies on the header stored there to refresh the source caps and mark the delta units. reset
// puts the shared state back at init, start and stop.
PMF_DEBUG_CATEGORY_STATIC(pmf_h263_parse_debug);
#define PMF_CAT_DEFAULT pmf_h263_parse_debug

using namespace pmf::videoparsers;

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-h263, variant = (string) itu, "
                                            "parsed = (boolean) true"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h263, variant = (string) itu"));

// The frame flag saying its parsing has begun (the first of the subclass's bits).
constexpr guint kFrameFlagParsing = 0x10000;

// A picture start code and the rest of the picture header's fixed part.
constexpr guint kMinFrameSize = 8;

}  // namespace

G_DEFINE_TYPE(PmfH263Parse, pmf_h263_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfH263Parse *of(PmfBaseParse *parse) {
  return PMF_H263_PARSE(parse);
}

// resume starts at 3 so that the search for the next picture does not find the start code the
// frame itself begins with. A profile of -2 stands for no caps written yet.
void reset(PmfH263Parse *h263parse) {
  h263parse->resume = 3;
  h263parse->synced = FALSE;
  h263parse->header = H263Header{};
  h263parse->modes = 0;
  h263parse->profile = -2;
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

// Warns once per loss: synced stays FALSE through the skips that follow, until parse_frame gets a
// picture again.
void lose_sync(PmfH263Parse *h263parse, gint skip) {
  if (h263parse->synced) {
    PMF_WARNING_OBJECT(h263parse, "lost sync, skipping %d bytes", skip);
    h263parse->synced = FALSE;
  }
}

// Works in two steps, since it is called again for the same frame as data arrives. The first step
// runs until the frame carries kFrameFlagParsing, the second searches for the end. FALSE with a
// zero skip leaves the bytes in place and waits for more.
gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) noexcept {
  PmfH263Parse *h263parse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  *skipsize = 0;
  if (size < kMinFrameSize || size > guint(G_MAXINT))
    return FALSE;

  if (!(frame->flags & kFrameFlagParsing)) {
    const gint start_at = h263_find_picture_start(data, size, 0);
    // With no start code in sight the last two bytes are kept, as they may be the first part of
    // one: of 100 bytes, 98 are skipped.
    if (start_at != 0) {
      *skipsize = start_at > 0 ? start_at : gint(size - 2);
      lose_sync(h263parse, *skipsize);
      return FALSE;
    }
    H263Header header;
    // The previous header goes in as context and is replaced only when the new one parses. On
    // failure a skip of one byte moves past this start code, so the next call looks for a later
    // one.
    if (!h263_parse_header(&header, data, size, h263parse->header)) {
      *skipsize = 1;
      lose_sync(h263parse, 1);
      return FALSE;
    }
    h263parse->header = header;
    h263parse->resume = 3;
    frame->flags |= kFrameFlagParsing;
  }

  const gint next = h263_find_picture_start(data, size, h263parse->resume);
  if (next > 0) {
    *framesize = guint(next);
    return TRUE;
  }
  // The last picture has no start code after it, so everything left belongs to it.
  if (PMF_BASE_PARSE_DRAINING(parse)) {
    *framesize = size;
    return TRUE;
  }
  // The next search overlaps the last two bytes, so a start code split between two calls is still
  // found: at size 100 it goes on from 98.
  h263parse->resume = size - 2;
  return FALSE;
}

void update_src_caps(PmfH263Parse *h263parse) {
  PmfBaseParse *parse = PMF_BASE_PARSE(h263parse);
  const H263Header &h = h263parse->header;
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-h263", "variant", G_TYPE_STRING, "itu", "parsed", G_TYPE_BOOLEAN, TRUE, "width",
      G_TYPE_INT, h.width, "height", G_TYPE_INT, h.height, "framerate", PMF_TYPE_FRACTION, h.fps_n,
      h.fps_d, "pixel-aspect-ratio", PMF_TYPE_FRACTION, h.par_n, h.par_d, NULL);
  // A negative profile is left out of the caps.
  if (h263parse->profile >= 0)
    pmf_caps_set_simple(caps, "profile", G_TYPE_INT, h263parse->profile, NULL);
  pmf_base_parse_set_frame_rate(parse, guint(h.fps_n), guint(h.fps_d), 0, 0);
  PMF_DEBUG_OBJECT(h263parse, "source caps %" PMF_PTR_FORMAT, caps);
  pmf_pad_set_caps(parse->srcpad, caps);
  pmf_caps_unref(caps);
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) noexcept {
  PmfH263Parse *h263parse = of(parse);
  h263parse->synced = TRUE;
  const H263Header &h = h263parse->header;
  // Modes only accumulate, so the profile covers the tools of the whole stream so far and does not
  // flip back when a picture uses fewer of them.
  h263parse->modes |= h.modes;
  const gint profile = h263_profile(h263parse->modes);
  PmfCaps *current = PMF_PAD_CAPS(parse->srcpad);
  gint width = 0, height = 0;
  const PmfStructure *s = current ? pmf_caps_get_structure(current, 0) : nullptr;
  // Compares with the caps on the pad, so they are rewritten on the first picture and on a change
  // of profile or size, before the picture is pushed.
  if (!s || profile != h263parse->profile || !pmf_structure_get_int(s, "width", &width) ||
      width != h.width || !pmf_structure_get_int(s, "height", &height) || height != h.height) {
    h263parse->profile = profile;
    update_src_caps(h263parse);
  }
  if (h.intra)
    PMF_BUFFER_FLAG_UNSET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_SET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_h263_parse_class_init(PmfH263ParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_h263_parse_debug, "h263parse", 0, "H.263 parser");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "H.263 parser", "Codec/Parser/Video",
                                       "Frames H.263 video streams", "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

// Gives the fields their starting values even before start runs.
static void pmf_h263_parse_init(PmfH263Parse *h263parse) {
  reset(h263parse);
}
