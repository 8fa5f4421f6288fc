// PmfBaseSrc queries and caps: the answers of the source pad (position, duration, seeking,
// segment, formats, convert, latency) and the negotiation of the output format.

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasesrc_private.h>

// Answers queries on the source pad and settles the caps it outputs. The pad functions find the
// element through the pad's parent and hand over to the class's slots, with a fallback where a
// slot is empty. The default query answer works from src->segment, read under the object lock
// because a seek replaces it there. Negotiation narrows the element's own caps by the peer's, cuts
// them to one structure, fixates that and sets it on the pad.
#define PMF_CAT_DEFAULT pmf_base_src_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_src_class;

constexpr gint64 kPercentMax = 1000000;  // a whole stream in PMF_FORMAT_PERCENT

PmfBaseSrc *src_of_pad(PmfPad *pad) {
  return PMF_BASE_SRC_CAST(PMF_PAD_PARENT(pad));
}

// Converts |value| of |format| into |*dest_format| through the source pad (and so the
// subclass's convert answer); the same format needs no conversion.
bool convert(PmfBaseSrc *src, PmfFormat format, gint64 value, PmfFormat *dest_format,
             gint64 *dest) {
  // An unknown value (-1) stays unknown in the other format too, so it succeeds without a query.
  if (format == *dest_format || value == -1) {
    *dest = value;
    return true;
  }
  // Callers drop the object lock before getting here, as a subclass answering the query may need
  // it.
  return pmf_pad_query_convert(src->srcpad, format, value, dest_format, dest);
}

bool query_position(PmfBaseSrc *src, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_position(query, &format, nullptr);
  gint64 last_stop, duration, position;
  PmfFormat segment_format;
  {
    // One locked snapshot keeps position, duration and format from the same segment.
    MutexGuard guard(pmf::object_lock(src));
    last_stop = src->segment.last_stop;
    duration = src->segment.duration;
    segment_format = src->segment.format;
    position = pmf_segment_to_stream_time(&src->segment, segment_format, last_stop);
  }
  if (format == PMF_FORMAT_PERCENT) {
    // Uses the raw last_stop, not stream time: 250 of 1000 gives 250000, and at or past the
    // duration the answer stays at 1000000. An unknown position, or a duration that is unknown or
    // 0, is answered with -1; the test also avoids dividing by zero.
    gint64 percent = -1;
    if (last_stop != -1 && duration > 0)
      percent = last_stop < duration
                    ? static_cast<gint64>(pmf_util_uint64_scale(kPercentMax, last_stop, duration))
                    : kPercentMax;
    pmf_query_set_position(query, PMF_FORMAT_PERCENT, percent);
    return true;
  }
  if (!convert(src, segment_format, position, &format, &position))
    return false;
  pmf_query_set_position(query, format, position);
  return true;
}

bool query_duration(PmfBaseSrc *src, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_duration(query, &format, nullptr);
  // The whole stream is 100 percent even when its duration is unknown, so the segment is not
  // needed.
  if (format == PMF_FORMAT_PERCENT) {
    pmf_query_set_duration(query, PMF_FORMAT_PERCENT, kPercentMax);
    return true;
  }
  gint64 duration;
  PmfFormat segment_format;
  {
    MutexGuard guard(pmf::object_lock(src));
    duration = src->segment.duration;
    segment_format = src->segment.format;
  }
  // An unknown duration is an answer (-1); one that cannot be converted is not.
  if (!convert(src, segment_format, duration, &format, &duration))
    return false;
  pmf_query_set_duration(query, format, duration);
  return true;
}

bool query_seeking(PmfBaseSrc *src, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
  gint64 duration;
  PmfFormat segment_format;
  {
    MutexGuard guard(pmf::object_lock(src));
    duration = src->segment.duration;
    segment_format = src->segment.format;
  }
  // Seeking is answered in the segment's format only; nothing is converted here.
  if (format != segment_format)
    return false;
  pmf_query_set_seeking(query, segment_format, pmf::detail::base_src_seekable(src), 0, duration);
  return true;
}

// The segment in stream time: its start and its stop (or the duration).
bool query_segment(PmfBaseSrc *src, PmfQuery *query) {
  // Held to the end, since |segment| refers to the live segment and is no copy.
  MutexGuard guard(pmf::object_lock(src));
  const PmfSegment &segment = src->segment;
  gint64 start = segment.start;
  gint64 stop = segment.stop != -1 ? segment.stop : segment.duration;
  // Shifts both ends by time - start: start 20, stop 50 and time 100 give 100 and 130. Without a
  // time they go out unshifted, and an unknown stop stays -1.
  if (segment.time != -1) {
    start = start - segment.start + segment.time;
    if (stop != -1)
      stop = stop - segment.start + segment.time;
  }
  pmf_query_set_segment(query, segment.rate, segment.format, start, stop);
  return true;
}

// Handles identical formats only; a subclass that can convert between others has to answer this
// query in its own slot.
bool query_convert(PmfQuery *query) {
  PmfFormat src_format, dest_format;
  gint64 src_value;
  pmf_query_parse_convert(query, &src_format, &src_value, &dest_format, nullptr);
  if (src_format != dest_format)
    return false;
  pmf_query_set_convert(query, src_format, src_value, dest_format, src_value);
  return true;
}

}  // namespace

namespace pmf::detail {

gboolean base_src_default_query(PmfBaseSrc *src, PmfQuery *query) noexcept {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
      return query_position(src, query);
    case PMF_QUERY_DURATION:
      return query_duration(src, query);
    case PMF_QUERY_SEEKING:
      return query_seeking(src, query);
    case PMF_QUERY_SEGMENT:
      return query_segment(src, query);
    case PMF_QUERY_FORMATS:
      // The 3 counts the formats that follow and has to change with them.
      pmf_query_set_formats(query, 3, PMF_FORMAT_DEFAULT, PMF_FORMAT_BYTES, PMF_FORMAT_PERCENT);
      return TRUE;
    case PMF_QUERY_CONVERT:
      return query_convert(query);
    case PMF_QUERY_LATENCY: {
      gboolean live;
      PmfClockTime min_latency, max_latency;
      pmf_base_src_query_latency(src, &live, &min_latency, &max_latency);
      pmf_query_set_latency(query, live, min_latency, max_latency);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

gboolean base_src_pad_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  PmfBaseSrcClass *klass = base_src_class(src);
  return klass->query && klass->query(src, query);
}

// The caller owns the result, hence the copy of the template's caps. A null from the subclass also
// falls back to the template.
PmfCaps *base_src_pad_getcaps(PmfPad *pad) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  PmfBaseSrcClass *klass = base_src_class(src);
  if (klass->get_caps) {
    if (PmfCaps *caps = klass->get_caps(src))
      return caps;
  }
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

gboolean base_src_pad_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  PmfBaseSrcClass *klass = base_src_class(src);
  return !klass->set_caps || klass->set_caps(src, caps);
}

void base_src_pad_fixate(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  if (PmfBaseSrcClass *klass = base_src_class(src); klass->fixate)
    klass->fixate(src, caps);
}

// A class without a negotiate slot counts as negotiated.
bool base_src_negotiate(PmfBaseSrc *src) {
  PmfBaseSrcClass *klass = base_src_class(src);
  return !klass->negotiate || klass->negotiate(src);
}

gboolean base_src_default_negotiate(PmfBaseSrc *src) noexcept {
  pmf::CapsRef ours(pmf::kAdopt, pmf_pad_get_caps(src->srcpad));
  // Null or ANY caps leave nothing to settle, which is success with no caps set on the pad.
  if (!ours || pmf_caps_is_any(ours.get())) {
    PMF_DEBUG_OBJECT(src, "no negotiation needed");
    return TRUE;
  }
  // Empty caps of our own are posted as an element error; a mismatch with the peer below is only
  // logged.
  if (pmf_caps_is_empty(ours.get())) {
    PMF_ELEMENT_ERROR(src, STREAM, FORMAT, ("No supported formats found"),
                      ("This element did not produce valid caps"));
    return FALSE;
  }
  pmf::CapsRef caps;
  if (pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(src->srcpad)); peer)
    caps.reset(pmf_caps_intersect(peer.get(), ours.get()));
  else
    caps = std::move(ours);
  // The steps below edit the caps in place, so they must not be shared; release() passes our
  // reference on.
  caps.reset(pmf_caps_make_writable(caps.release()));
  if (pmf_caps_is_empty(caps.get())) {
    PMF_DEBUG_OBJECT(src, "no common caps with the peer");
    return FALSE;
  }
  // The first structure is the preferred one.
  pmf_caps_truncate(caps.get());
  // The subclass's fixation goes first, while there are still ranges for it to choose from.
  pmf_pad_fixate_caps(src->srcpad, caps.get());
  pmf::detail::fixate_remaining_fields(caps.get());
  PMF_DEBUG_OBJECT(src, "fixated to %" PMF_PTR_FORMAT, caps.get());
  // ANY would fail the fixed test below, yet needs no caps set.
  if (pmf_caps_is_any(caps.get()))
    return TRUE;
  return pmf_caps_is_fixed(caps.get()) && pmf_pad_set_caps(src->srcpad, caps.get());
}

}  // namespace pmf::detail

// Each out parameter may be null. An unset latency is reported as a minimum of 0, and the maximum
// is left unbounded.
gboolean pmf_base_src_query_latency(PmfBaseSrc *src, gboolean *live, PmfClockTime *min_latency,
                                    PmfClockTime *max_latency) {
  g_return_val_if_fail(PMF_IS_BASE_SRC(src), FALSE);
  PmfClockTime latency = src->priv->latency;
  PmfClockTime min = PMF_CLOCK_TIME_IS_VALID(latency) ? latency : 0;
  if (live)
    *live = pmf_base_src_is_live(src);
  if (min_latency)
    *min_latency = min;
  if (max_latency)
    *max_latency = PMF_CLOCK_TIME_NONE;
  return TRUE;
}
