// PmfBaseParse source pad: position, duration, convert, seeking and latency queries, and
// seeks in time turned into seeks in bytes upstream.

#include <pmf/base/pmfbaseparse_private.h>

#include <pmf/cxx/ref.h>

// Answers what downstream asks of the source pad, from three sources: the subclass's convert
// method, the parser's settings and segment under the object lock, and upstream, reached through
// the sink pad. src_query sends each query to its helper, and a time value upstream cannot give is
// worked out from bytes where the subclass converts. src_event hands a seek to pull_seek in pull
// mode, otherwise offers it upstream in time and then as bytes from byte_seek_for. A byte seek
// leaves its time in seek_time for the byte segment that answers it.
#define PMF_CAT_DEFAULT pmf_base_parse_debug

namespace {

PmfBaseParse *of_pad(PmfPad *pad) {
  return PMF_BASE_PARSE_CAST(PMF_PAD_PARENT(pad));
}

bool convert(PmfBaseParse *parse, PmfFormat src_format, gint64 src_value, PmfFormat dest_format,
             gint64 *dest_value) {
  // Without a convert method every conversion fails, and with it each answer that goes through
  // bytes.
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  return klass->convert && klass->convert(parse, src_format, src_value, dest_format, dest_value);
}

// The stream time the frames pushed so far reach, or -1.
gint64 own_position(PmfBaseParse *parse) {
  // segment_position needs this lock, and holding it until the stream time is worked out keeps the
  // position and the segment from the same moment.
  pmf::object_lock(parse)->lock();
  gint64 position = -1;
  const gint64 last_stop = pmf::base::parse::segment_position(parse);
  // A segment in another format, or no position yet, leaves -1 and so no answer.
  if (parse->segment.format == PMF_FORMAT_TIME && last_stop >= 0)
    position = pmf_segment_to_stream_time(&parse->segment, PMF_FORMAT_TIME, last_stop);
  pmf::object_lock(parse)->unlock();
  return position;
}

// The duration in |format|: the subclass's, else upstream's, else upstream's size in bytes
// converted. -1 when unknown.
gint64 duration_in(PmfBaseParse *parse, PmfFormat format) {
  pmf::object_lock(parse)->lock();
  // A matching format settles it: the subclass's value is returned even when it is -1, and
  // upstream is not asked.
  const bool own = parse->priv->locked.get(parse).duration_format == format;
  const gint64 duration = parse->priv->locked.get(parse).duration;
  pmf::object_lock(parse)->unlock();
  if (own)
    return duration;
  PmfFormat asked = format;
  gint64 value = -1;
  // The format goes in by address, so an answer counts only if it still names the format asked
  // for.
  if (pmf_pad_query_peer_duration(parse->sinkpad, &asked, &value) && asked == format && value != -1)
    return value;
  PmfFormat bytes_format = PMF_FORMAT_BYTES;
  gint64 bytes = -1;
  // The tests run in order: a duration in bytes was already asked for above, and only a size of 0
  // or more reaches the conversion. With 1,000,000 bytes upstream and a subclass that counts
  // 100,000 bytes a second, the answer is 10 seconds.
  if (format == PMF_FORMAT_BYTES ||
      !pmf_pad_query_peer_duration(parse->sinkpad, &bytes_format, &bytes) || bytes < 0 ||
      !convert(parse, PMF_FORMAT_BYTES, bytes, format, &value))
    return -1;
  return value;
}

// Whether upstream seeks in |format|.
bool upstream_seekable(PmfBaseParse *parse, PmfFormat format) {
  // The reference adopts the new query and releases it on return; a peer that does not answer
  // leaves seekable FALSE.
  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_seeking(format));
  gboolean seekable = FALSE;
  if (pmf_pad_peer_query(parse->sinkpad, query.get()))
    pmf_query_parse_seeking(query.get(), nullptr, &seekable, nullptr, nullptr);
  return seekable;
}

bool answer_seeking(PmfBaseParse *parse, PmfPad *pad, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
  if (format != PMF_FORMAT_TIME || upstream_seekable(parse, PMF_FORMAT_TIME))
    return pmf_pad_query_default(pad, query);
  // Seeking in time through bytes needs upstream to seek in bytes and a conversion.
  gint64 bytes = -1;
  // One second is converted only as a trial: whether it succeeds counts, the byte value is not
  // used.
  const bool seekable = upstream_seekable(parse, PMF_FORMAT_BYTES) &&
                        convert(parse, PMF_FORMAT_TIME, PMF_SECOND, PMF_FORMAT_BYTES, &bytes);
  // The range runs from 0 to the duration; its end is -1 when seeking is not possible or the
  // duration is unknown.
  pmf_query_set_seeking(query, format, seekable, 0, seekable ? duration_in(parse, format) : -1);
  return TRUE;
}

bool answer_latency(PmfBaseParse *parse, PmfQuery *query) {
  // Upstream fills in the query first, as the parser's own latency is added to that answer: 20 ms
  // upstream and 10 ms here give 30 ms. No answer upstream means none here.
  if (!pmf_pad_peer_query(parse->sinkpad, query))
    return false;
  gboolean live;
  PmfClockTime min_latency, max_latency;
  pmf_query_parse_latency(query, &live, &min_latency, &max_latency);
  pmf::object_lock(parse)->lock();
  min_latency += parse->priv->locked.get(parse).min_latency;
  // An invalid maximum stands for no limit and must stay so; adding to it would make it an
  // ordinary time.
  if (PMF_CLOCK_TIME_IS_VALID(max_latency))
    max_latency += parse->priv->locked.get(parse).max_latency;
  pmf::object_lock(parse)->unlock();
  pmf_query_set_latency(query, live, min_latency, max_latency);
  return true;
}

// A seek in time made a seek in bytes (transfer full), or NULL when it cannot convert.
PmfEvent *byte_seek_for(PmfBaseParse *parse, PmfEvent *event, gint64 *time) {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // Only an absolute start in time has a byte position to convert to.
  if (format != PMF_FORMAT_TIME || start_type != PMF_SEEK_TYPE_SET)
    return nullptr;
  pmf::object_lock(parse)->lock();
  // Signed, so that a lead-in longer than the start gives a negative time that is cut to 0 and
  // does not wrap: start 1 s less lead-in 2 s becomes 0.
  const gint64 lead_in = static_cast<gint64>(parse->priv->locked.get(parse).lead_in_ts);
  const gint64 lead_out = static_cast<gint64>(parse->priv->locked.get(parse).lead_out_ts);
  pmf::object_lock(parse)->unlock();
  // Frames before (and after) the target are needed to decode it.
  *time = MAX(start - lead_in, 0);
  // byte_stop stays -1 when the seek has no stop, and the new seek then carries no stop either. A
  // stop of 10 s with a lead-out of 1 s is converted as 11 s.
  gint64 byte_start = 0, byte_stop = -1;
  if (!convert(parse, PMF_FORMAT_TIME, *time, PMF_FORMAT_BYTES, &byte_start))
    return nullptr;
  if (stop_type == PMF_SEEK_TYPE_SET && stop != -1 &&
      !convert(parse, PMF_FORMAT_TIME, stop + lead_out, PMF_FORMAT_BYTES, &byte_stop))
    return nullptr;
  return pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags, PMF_SEEK_TYPE_SET, byte_start,
                            byte_stop == -1 ? PMF_SEEK_TYPE_NONE : PMF_SEEK_TYPE_SET, byte_stop);
}

}  // namespace

namespace pmf::base::parse {

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      // Upstream's position comes first; the frames pushed are counted on only when it has none.
      if (pmf_pad_peer_query(parse->sinkpad, query))
        return TRUE;
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      gint64 position = own_position(parse);
      // The position is known in time, so another format needs the subclass to convert it.
      if (position == -1 || (format != PMF_FORMAT_TIME &&
                             !convert(parse, PMF_FORMAT_TIME, position, format, &position)))
        return FALSE;
      pmf_query_set_position(query, format, position);
      return TRUE;
    }
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      const gint64 duration = duration_in(parse, format);
      if (duration == -1)
        return FALSE;
      pmf_query_set_duration(query, format, duration);
      return TRUE;
    }
    case PMF_QUERY_CONVERT: {
      PmfFormat src_format, dest_format;
      gint64 src_value, dest_value = -1;
      pmf_query_parse_convert(query, &src_format, &src_value, &dest_format, nullptr);
      if (!convert(parse, src_format, src_value, dest_format, &dest_value))
        return pmf_pad_query_default(pad, query);
      pmf_query_set_convert(query, src_format, src_value, dest_format, dest_value);
      return TRUE;
    }
    case PMF_QUERY_SEEKING:
      return answer_seeking(parse, pad, query);
    case PMF_QUERY_LATENCY:
      return answer_latency(parse, query);
    default:
      return pmf_pad_query_default(pad, query);
  }
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  // Static because the caller gets a pointer to it; the zero entry ends the list.
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_CONVERT,
                                       PMF_QUERY_SEEKING,  PMF_QUERY_LATENCY,  PmfQueryType(0)};
  return types;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  // The push takes over the event's reference, so nothing is released here.
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_push_event(parse->sinkpad, event);
  if (in_pull_mode(parse))
    return pull_seek(parse, event);
  // Upstream may seek in time itself; otherwise go through bytes.
  if (pmf_pad_push_event(parse->sinkpad, pmf_event_ref(event))) {
    // The push used up the extra reference; the one received is released here. On a refusal it is
    // kept until the byte seek has been made from it.
    pmf_event_unref(event);
    return TRUE;
  }
  gint64 time = -1;
  PmfEvent *byte_seek = byte_seek_for(parse, event, &time);
  pmf_event_unref(event);
  if (!byte_seek) {
    PMF_DEBUG_OBJECT(parse, "cannot turn the seek into bytes");
    return FALSE;
  }
  // Stored before the push, because the byte segment answering the seek can arrive before the push
  // returns.
  pmf::object_lock(parse)->lock();
  parse->priv->locked.get(parse).seek_time = time;
  pmf::object_lock(parse)->unlock();
  const gboolean ok = pmf_pad_push_event(parse->sinkpad, byte_seek);
  // A refused seek brings no segment, and a time left behind would be given to a later, unrelated
  // one.
  if (!ok) {
    pmf::object_lock(parse)->lock();
    parse->priv->locked.get(parse).seek_time = -1;
    pmf::object_lock(parse)->unlock();
  }
  return ok;
}

}  // namespace pmf::base::parse
