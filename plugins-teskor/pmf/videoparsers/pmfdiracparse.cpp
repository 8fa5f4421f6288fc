// diracparse: cuts a Dirac stream into pictures on the base parser.
#include "plugins-teskor/pmf/videoparsers/pmfdiracparse.h"

// Cuts a Dirac byte stream into frames that normally end with a picture, and sets the source caps
// from the sequence header. The base parser first calls check_valid_frame on the queued bytes,
// which walks the units and either asks for more data, skips bytes or reports a frame size. On the
// way it notes in the instance where the first sequence header lies and which picture code it met.
// parse_frame then relies on these notes for the same frame, so the two must run in this order.
// The sequence and the sync state outlive a frame and are cleared on start and stop.
PMF_DEBUG_CATEGORY_STATIC(pmf_dirac_parse_debug);
#define PMF_CAT_DEFAULT pmf_dirac_parse_debug

using namespace pmf::videoparsers;

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-dirac, parsed = (boolean) true"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-dirac"));

}  // namespace

G_DEFINE_TYPE(PmfDiracParse, pmf_dirac_parse, PMF_TYPE_BASE_PARSE)

namespace {

PmfDiracParse *of(PmfBaseParse *parse) {
  return PMF_DIRAC_PARSE(parse);
}

// Clearing have_sequence makes the next sequence header set the caps even if it equals the one
// before.
void reset(PmfDiracParse *diracparse) {
  diracparse->synced = FALSE;
  diracparse->have_sequence = FALSE;
  diracparse->sequence = DiracSequence{};
}

gboolean start(PmfBaseParse *parse) noexcept {
  reset(of(parse));
  pmf_base_parse_set_min_frame_size(parse, kDiracParseInfoSize);
  return TRUE;
}

gboolean stop(PmfBaseParse *parse) noexcept {
  reset(of(parse));
  return TRUE;
}

// Skips |skip| bytes, saying so when the stream was in sync.
gboolean resync(PmfDiracParse *diracparse, gint *skipsize, gint skip) {
  // |synced| becomes TRUE again only in parse_frame, so a long stretch of bad data is reported
  // once and not at every skip.
  if (diracparse->synced) {
    PMF_WARNING_OBJECT(diracparse, "lost sync, skipping %d bytes", skip);
    diracparse->synced = FALSE;
  }
  *skipsize = skip;
  // FALSE with a nonzero skip makes the base parser drop that many bytes; FALSE with a skip of 0
  // makes it wait for more.
  return FALSE;
}

// Walks the units from the start of the queued bytes up to and including the first picture
// (and an end of sequence right after it).
gboolean check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                           gint *skipsize) noexcept {
  PmfDiracParse *diracparse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  *skipsize = 0;
  // Offsets into the buffer are kept as gint.
  if (size > guint(G_MAXINT))
    return FALSE;
  // Each call walks again from the first queued byte, so notes from an earlier, incomplete attempt
  // must go.
  diracparse->sequence_offset = -1;
  diracparse->picture_code = -1;

  DiracParseInfo info;
  if (size < kDiracParseInfoSize || !dirac_read_parse_info(&info, data)) {
    if (size < kDiracParseInfoSize && !draining)
      return FALSE;
    // The search starts at 1 so that a prefix at 0 with a bad offset is passed over. If none is
    // found, the last three bytes stay queued, as a prefix may begin in them: of 100 bytes, 97 are
    // skipped. At least one byte goes in any case.
    const gint next = dirac_find_parse_info(data, size, 1);
    return resync(diracparse, skipsize, next > 0 ? next : gint(MAX(size, 4u) - 3));
  }

  guint offset = 0;
  for (;;) {
    // |info| is the unit at |offset|; where does it end? Counted in 64 bits: a unit may claim
    // to reach up to 4 GiB past its start, far beyond the queued bytes.
    guint64 end = 0;
    if (info.next_offset != 0) {
      end = guint64(offset) + info.next_offset;
    } else if (info.parse_code == kDiracEndOfSequence) {
      end = offset + kDiracParseInfoSize;
    } else {
      // A unit that gives no offset ends where the next prefix begins. If none is queued, the unit
      // takes the rest of the stream when draining; otherwise more data is needed.
      const gint next = dirac_find_parse_info(data, size, offset + kDiracParseInfoSize);
      end = next > 0 ? guint(next) : (draining ? size : 0);
      if (end == 0)
        return FALSE;
    }
    if (info.parse_code == kDiracSequenceHeader && diracparse->sequence_offset < 0) {
      diracparse->sequence_offset = gint(offset);
      // |end| may lie beyond the queued bytes, so the size is cut to what is there.
      diracparse->sequence_size = guint(MIN(end, guint64(size)) - offset);
    }

    const bool picture = dirac_is_picture(info.parse_code);
    if (picture)
      diracparse->picture_code = info.parse_code;
    // The unit after this one: it must begin with a parse info header.
    DiracParseInfo after;
    // The header after the unit has to be queued in full before the unit's end can be believed.
    // When draining, no more will come, and everything up to |end| is given out even without a
    // picture.
    if (end + kDiracParseInfoSize > size) {
      if (!draining)
        return FALSE;
      if (end < size) {
        // A unit claiming more than the stream holds: what there is goes as it is.
        PMF_WARNING_OBJECT(diracparse, "the last unit is cut short");
        end = size;
      }
      *framesize = guint(MIN(end, guint64(size)));
      return TRUE;
    }
    // No header where the unit said it would end, so its offset is not to be trusted. The units
    // before it are dropped first; if the bad unit is itself at 0, one byte goes. With a bad unit
    // at 300, the skips are 300, then 1, then up to the next prefix.
    if (!dirac_read_parse_info(&after, data + end))
      return resync(diracparse, skipsize, gint(MAX(offset, 1u)));
    if (picture) {
      // An end of sequence belongs to the picture before it, so its length is added. That may
      // reach past the queued bytes, hence the second size test.
      if (after.parse_code == kDiracEndOfSequence)
        end +=
            after.next_offset ? MAX(after.next_offset, kDiracParseInfoSize) : kDiracParseInfoSize;
      if (end > size) {
        if (!draining)
          return FALSE;
        end = size;
      }
      *framesize = guint(end);
      return TRUE;
    }
    // Not a picture, such as a sequence header: it stays in the frame and the walk goes on, so it
    // travels with the next picture. The cast is sound, as |end| was just found to lie within
    // |size|.
    offset = guint(end);
    info = after;
  }
}

void update_src_caps(PmfDiracParse *diracparse) {
  PmfBaseParse *parse = PMF_BASE_PARSE(diracparse);
  const DiracSequence &s = diracparse->sequence;
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-dirac", "parsed", G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT, s.width, "height",
      G_TYPE_INT, s.height, "framerate", PMF_TYPE_FRACTION, s.fps_n, s.fps_d, "pixel-aspect-ratio",
      PMF_TYPE_FRACTION, s.par_n, s.par_d, "interlaced", G_TYPE_BOOLEAN, s.interlaced, "profile",
      G_TYPE_INT, gint(s.profile), "level", G_TYPE_INT, gint(s.level), NULL);
  // Lets the base parser work out times from the frame rate.
  if (s.fps_n > 0 && s.fps_d > 0)
    pmf_base_parse_set_frame_rate(parse, guint(s.fps_n), guint(s.fps_d), 0, 0);
  PMF_DEBUG_OBJECT(diracparse, "source caps %" PMF_PTR_FORMAT, caps);
  pmf_pad_set_caps(parse->srcpad, caps);
  // The pad holds its own reference, so this one is released.
  pmf_caps_unref(caps);
}

PmfFlowReturn parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) noexcept {
  PmfDiracParse *diracparse = of(parse);
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  diracparse->synced = TRUE;
  if (diracparse->sequence_offset >= 0) {
    // The payload starts after the 13 bytes of the parse info header and is bounded by the frame's
    // own buffer.
    const guint at = guint(diracparse->sequence_offset) + kDiracParseInfoSize;
    const guint end = MIN(guint(diracparse->sequence_offset) + diracparse->sequence_size, size);
    DiracSequence sequence;
    if (at < end && dirac_parse_sequence_header(&sequence, data + at, end - at)) {
      // Streams may repeat the sequence header; the caps are set again only when something in it
      // changed.
      if (!diracparse->have_sequence || !(sequence == diracparse->sequence)) {
        diracparse->sequence = sequence;
        diracparse->have_sequence = TRUE;
        update_src_caps(diracparse);
      }
    } else {
      // The last good sequence and its caps stay in force.
      PMF_WARNING_OBJECT(diracparse, "sequence header does not parse");
    }
  }
  // Runs only while the source pad has no caps. A sequence header that parses later replaces
  // these.
  if (!PMF_PAD_CAPS(parse->srcpad) && PMF_PAD_CAPS(parse->sinkpad)) {
    // No sequence header yet: what upstream said.
    PmfCaps *caps = pmf_caps_copy(PMF_PAD_CAPS(parse->sinkpad));
    pmf_caps_set_simple(caps, "parsed", G_TYPE_BOOLEAN, TRUE, NULL);
    pmf_pad_set_caps(parse->srcpad, caps);
    pmf_caps_unref(caps);
  }
  // The code is -1 when the frame holds no picture, and such a frame is marked as a delta unit
  // too.
  const bool intra =
      diracparse->picture_code >= 0 && dirac_is_intra(guint8(diracparse->picture_code));
  if (intra)
    PMF_BUFFER_FLAG_UNSET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  else
    PMF_BUFFER_FLAG_SET(frame->buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_dirac_parse_class_init(PmfDiracParseClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_dirac_parse_debug, "diracparse", 0, "Dirac parser");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Dirac parser", "Codec/Parser/Video",
                                       "Frames Dirac video streams", "Plumora developers");
  PmfBaseParseClass *parse_class = PMF_BASE_PARSE_CLASS(klass);
  // The base parser reaches the functions above only through these four pointers.
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->check_valid_frame = check_valid_frame;
  parse_class->parse_frame = parse_frame;
}

static void pmf_dirac_parse_init(PmfDiracParse *diracparse) {
  reset(diracparse);
}
