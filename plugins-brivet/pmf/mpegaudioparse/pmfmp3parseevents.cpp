// mp3parse: segments and other events from upstream, seeks from downstream, and the queries
// that the source pad answers.

#include <pmf/mpegaudioframe/debug.h>
#include "plugins-brivet/pmf/mpegaudioparse/pmfmp3parse_private.h"

// PMF_DEBUG and PMF_WARNING below log to this category.
#define PMF_CAT_DEFAULT pmf_mp3parse_debug

namespace pmf::mpegaudioparse {
namespace {

// Takes the record of |list| whose upstream start is |position| out of the list.
bool take_pending_seek(std::list<PendingSeek> *list, gint64 position, PendingSeek *record) {
  // accurate_seek() and approximate_seek() insert at the front, so if two seeks asked for the same
  // byte the newer one is found first. The caller must hold pending_seeks_lock.
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (it->upstream_start != position)
      continue;
    *record = *it;
    // The record is copied out first because erase() destroys the node, and returning at once
    // keeps the loop from advancing the dead iterator.
    list->erase(it);
    return true;
  }
  return false;
}

// Drops the record of a seek that upstream refused. It matches by address, since two records may
// share an upstream_start, and it never dereferences |record|: the streaming thread may already
// have taken that entry, in which case nothing matches.
void forget_pending_seek(Parser *parser, std::list<PendingSeek> *list, const PendingSeek *record) {
  pmf::MutexGuard guard(&parser->pending_seeks_lock);
  list->remove_if([record](const PendingSeek &entry) { return &entry == record; });
}

// Builds a segment event in time, where a stop of -1 means open-ended. A stop before the start is
// opened too: start 5 s with stop 3 s becomes 5 s to the end.
PmfEvent *time_segment(gboolean update, gdouble rate, gdouble applied_rate, gint64 start,
                       gint64 stop, gint64 position) {
  if (stop != -1 && stop < start)
    stop = -1;
  return pmf_event_new_new_segment_full(update, rate, applied_rate, PMF_FORMAT_TIME, start, stop,
                                        position);
}

// A byte segment that answers an accurate seek goes downstream at once as the seek's time
// segment; true when |event| was such an answer (and is consumed).
bool push_accurate_segment(Parser *parser, PmfEvent *event, gint64 position, gboolean *result) {
  PendingSeek record;
  {
    pmf::MutexGuard guard(&parser->pending_seeks_lock);
    // An answer is recognised by its byte position alone, which must equal the upstream_start that
    // accurate_seek() sent. A byte segment with no such record, such as one that follows no seek,
    // ends here too; |event| is then untouched and the caller goes on to convert it.
    if (!take_pending_seek(&parser->pending_accurate_seeks, position, &record)) {
      PMF_WARNING("Accurate seek not possible, didn't get an appropiate upstream segment");
      return false;
    }
  }
  const PmfSegment &segment = record.segment;
  PmfEvent *time_event = time_segment(FALSE, segment.rate, segment.applied_rate, segment.start,
                                      segment.stop, segment.last_stop);
  // The parser takes up the state of the new position before the segment goes out. next_ts is the
  // indexed time of the byte, which can lie before segment.start: a seek to 10 s may resume at an
  // entry for 9.48 s, so next_ts becomes 9.48 s while the segment still starts at 10 s.
  parser->segment = segment;
  parser->resyncing = false;
  parser->cur_offset = position;
  parser->next_ts = record.timestamp_start;
  parser->pending_ts = PMF_CLOCK_TIME_NONE;
  parser->tracked_offset = parser->sync_offset = 0;
  PMF_DEBUG("Pushing accurate newseg rate %g, applied rate %g, format %d, start %" G_GINT64_FORMAT
            ", stop %" G_GINT64_FORMAT ", pos %" G_GINT64_FORMAT,
            segment.rate, segment.applied_rate, segment.format, segment.start, segment.stop,
            segment.last_stop);
  pmf_event_unref(event);
  *result = pmf_pad_push_event(parser->srcpad, time_event);
  return true;
}

// Turns a byte segment into time; nullptr when its start cannot be converted.
PmfEvent *converted_segment(Parser *parser, gboolean update, gdouble rate, gdouble applied_rate,
                            gint64 start, gint64 stop, gint64 position) {
  PmfClockTime time_start, time_stop, time_position;
  // A stop that cannot be converted only leaves the segment open, whereas a start or position that
  // cannot be converted makes the whole conversion fail.
  if (!bytepos_to_time(parser, stop, &time_stop, false))
    time_stop = PMF_CLOCK_TIME_NONE;
  if (!bytepos_to_time(parser, start, &time_start, false) ||
      !bytepos_to_time(parser, position, &time_position, false) ||
      time_start == PMF_CLOCK_TIME_NONE || time_position == PMF_CLOCK_TIME_NONE)
    return nullptr;
  {
    // This may be the answer to an approximate seek. If that seek had no stop, the time computed
    // from the byte stop is discarded, so that an estimate does not end playback early.
    pmf::MutexGuard guard(&parser->pending_seeks_lock);
    PendingSeek record;
    if (take_pending_seek(&parser->pending_nonaccurate_seeks, position, &record) &&
        record.segment.stop == -1)
      time_stop = PMF_CLOCK_TIME_NONE;
  }
  PMF_DEBUG("Converted incoming segment to TIME. start = %" PMF_TIME_FORMAT
            ", stop = %" PMF_TIME_FORMAT ", pos = %" PMF_TIME_FORMAT,
            PMF_TIME_ARGS(time_start), PMF_TIME_ARGS(time_stop), PMF_TIME_ARGS(time_position));
  return time_segment(update, rate, applied_rate, gint64(time_start), gint64(time_stop),
                      gint64(time_position));
}

// Takes ownership of |event|. The answer to an accurate seek has already gone downstream when
// push_accurate_segment() returns true; any other segment is kept as pending_segment and leaves
// through push_pending_events(), with the serialized events that arrive meanwhile queued behind
// it.
gboolean handle_new_segment(Parser *parser, PmfEvent *event) {
  gboolean update;
  gdouble rate, applied_rate;
  PmfFormat format;
  gint64 start, stop, position;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &position);
  gboolean result;
  if (format == PMF_FORMAT_BYTES && push_accurate_segment(parser, event, position, &result))
    return result;
  parser->exact_position = false;
  PmfEvent *time_event = nullptr;
  if (format == PMF_FORMAT_BYTES)
    time_event = converted_segment(parser, update, rate, applied_rate, start, stop, position);
  if (!time_event)
    time_event = time_segment(update, rate, applied_rate, 0, -1, 0);
  pmf_event_unref(event);

  // Bytes gathered so far do not continue into the new segment, so they are dropped and position
  // and time become unknown. Until they are set again, answer_position() passes byte queries
  // upstream and fails time queries.
  parser->resyncing = true;
  parser->cur_offset = -1;
  parser->next_ts = parser->pending_ts = PMF_CLOCK_TIME_NONE;
  parser->tracked_offset = parser->sync_offset = 0;
  pmf_adapter_clear(parser->adapter);
  // The values are read back from the event that will be sent, so parser->segment matches what
  // downstream is going to see, whichever way the event was made.
  pmf_event_parse_new_segment_full(time_event, &update, &rate, &applied_rate, &format, &start,
                                   &stop, &position);
  pmf_segment_set_newsegment_full(&parser->segment, update, rate, applied_rate, format, start, stop,
                                  position);
  // The parser owns one reference to the waiting segment. A newer segment replaces one that was
  // never pushed.
  if (parser->pending_segment)
    pmf_event_unref(parser->pending_segment);
  parser->pending_segment = time_event;
  return TRUE;
}

// Ends the stream. The end-of-stream event is passed on even after the error is posted, so
// downstream can finish in either case.
gboolean handle_eos(PmfElement *element, Parser *parser, PmfEvent *event) {
  if (parser->frame_count == 0) {
    // A very short stream may still sit unframed in the adapter. This last pass, told that no more
    // data will come, has to run before the stream is declared to hold no frames.
    handle_data(element, parser, true);
    if (parser->frame_count == 0)
      PMF_ELEMENT_ERROR(element, STREAM, WRONG_TYPE, ("No valid frames found before end of stream"),
                        (NULL));
  }
  // Downstream always sees a segment before the end of the stream.
  push_pending_events(parser);
  return pmf_pad_push_event(parser->srcpad, event);
}

// The fields of a seek event.
struct Seek {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;

  explicit Seek(PmfEvent *event) {
    pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  }

  // The same seek in bytes, from |byte_start| to |byte_stop|.
  PmfEvent *in_bytes(gint64 byte_start, gint64 byte_stop) const {
    // Rate, flags and seek types carry over unchanged, so a flushing seek in time is also a
    // flushing seek upstream.
    return pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags, start_type, byte_start, stop_type,
                              byte_stop);
  }
};

// Looks the target up in the seek index instead of estimating it from a bitrate. The record stored
// here keeps the requested time segment until push_accurate_segment() meets the byte segment that
// answers it.
gboolean accurate_seek(Parser *parser, const PmfSegment &segment, const Seek &seek) {
  const gint64 start = seek.start, stop = seek.stop;
  PmfClockTime target = 0;
  // A frame may need main data from frames before it, so reading starts earlier by the longest bit
  // reservoir. With a start of 10 s and a reservoir of 0.5 s the target is 9.5 s; a start within
  // the reservoir's length gives 0, as does an unknown reservoir.
  if (start > 0 && parser->max_bitreservoir != PMF_CLOCK_TIME_NONE &&
      PmfClockTime(start) > parser->max_bitreservoir)
    target = PmfClockTime(start) - parser->max_bitreservoir;
  // Without an index entry at or before the target, the seek goes to byte 0 at time 0.
  PendingSeek record{segment, 0, 0};
  if (const SeekIndex::Entry *entry = parser->seek_table.entry_at_or_before(target)) {
    record.upstream_start = entry->byte;
    record.timestamp_start = entry->timestamp;
  }
  PmfClockTime time_stop =
      seek.stop_type == PMF_SEEK_TYPE_NONE || stop < 0 ? PMF_CLOCK_TIME_NONE : PmfClockTime(stop);
  gint64 byte_stop = parser->seek_table.byte_after(time_stop);
  PendingSeek *stored;
  {
    // The record must be in the list before the seek is sent, because the answering segment can
    // arrive before the push returns. The lock is released first, since handling that segment
    // takes the same lock.
    pmf::MutexGuard guard(&parser->pending_seeks_lock);
    parser->pending_accurate_seeks.push_front(record);
    stored = &parser->pending_accurate_seeks.front();
  }
  parser->exact_position = true;
  if (!pmf_pad_push_event(parser->sinkpad, seek.in_bytes(record.upstream_start, byte_stop))) {
    forget_pending_seek(parser, &parser->pending_accurate_seeks, stored);
    return FALSE;
  }
  return TRUE;
}

// Estimates both byte positions with time_to_bytepos(). If either is unknown the seek fails before
// anything is recorded or sent.
gboolean approximate_seek(Parser *parser, const PmfSegment &segment, const Seek &seek) {
  const gint64 start = seek.start, stop = seek.stop;
  parser->exact_position = false;
  gint64 byte_start, byte_stop;
  if (!time_to_bytepos(parser, PmfClockTime(start), &byte_start) ||
      !time_to_bytepos(parser, PmfClockTime(stop), &byte_stop)) {
    PMF_DEBUG("Could not determine byte position for desired time");
    return FALSE;
  }
  PMF_DEBUG("Seeking to byte range %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT, byte_start,
            byte_stop);
  PendingSeek *stored;
  {
    pmf::MutexGuard guard(&parser->pending_seeks_lock);
    PMF_DEBUG("Storing pending seek");
    // Stored ahead of the push for the same reason as in accurate_seek(). converted_segment()
    // reads only the stop of this record's segment; the start comes from converting the byte
    // position.
    parser->pending_nonaccurate_seeks.push_front({segment, byte_start, PmfClockTime(start)});
    stored = &parser->pending_nonaccurate_seeks.front();
  }
  if (!pmf_pad_push_event(parser->sinkpad, seek.in_bytes(byte_start, byte_stop))) {
    forget_pending_seek(parser, &parser->pending_nonaccurate_seeks, stored);
    return FALSE;
  }
  return TRUE;
}

// Offers the seek to upstream as it is and translates it to bytes only when upstream refuses.
// Seeks in other formats are simply forwarded, and the push then takes over the event's reference.
gboolean handle_seek(Parser *parser, PmfEvent *event) {
  const Seek seek(event);
  PMF_DEBUG("Performing seek to %" PMF_TIME_FORMAT, PMF_TIME_ARGS(PmfClockTime(seek.start)));
  if (seek.format != PMF_FORMAT_TIME)
    return pmf_pad_push_event(parser->sinkpad, event);
  // Pushing consumes a reference, so an extra one is passed to keep |event| valid for the unref on
  // either path.
  if (pmf_pad_push_event(parser->sinkpad, pmf_event_ref(event))) {
    pmf_event_unref(event);
    return TRUE;
  }
  // The seek is applied to a copy. parser->segment stays as it is until upstream's new segment
  // arrives, so a refused seek leaves it unchanged.
  PmfSegment segment = parser->segment;
  gboolean update;
  pmf_segment_set_seek(&segment, seek.rate, PMF_FORMAT_TIME, seek.flags, seek.start_type,
                       seek.start, seek.stop_type, seek.stop, &update);
  gboolean result = (seek.flags & PMF_SEEK_FLAG_ACCURATE) ? accurate_seek(parser, segment, seek)
                                                          : approximate_seek(parser, segment, seek);
  pmf_event_unref(event);
  return result;
}

gboolean answer_position(Parser *parser, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_position(query, &format, NULL);
  if ((format == PMF_FORMAT_DEFAULT || format == PMF_FORMAT_BYTES) && parser->cur_offset != -1) {
    pmf_query_set_position(query, PMF_FORMAT_BYTES, parser->cur_offset);
    return TRUE;
  }
  if (format == PMF_FORMAT_TIME) {
    // Reading next_ts once makes the check and the answer use the same value even if the streaming
    // thread changes it in between.
    PmfClockTime next_ts = parser->next_ts;
    if (next_ts == PMF_CLOCK_TIME_NONE)
      return FALSE;
    pmf_query_set_position(query, PMF_FORMAT_TIME, gint64(next_ts));
    return TRUE;
  }
  return pmf_pad_peer_query(parser->sinkpad, query);
}

// Upstream's own answer has priority. The fallback exists for time only and reports failure when
// total_time() has no result.
gboolean answer_duration(Parser *parser, PmfQuery *query) {
  if (pmf_pad_peer_query(parser->sinkpad, query))
    return TRUE;
  PmfFormat format;
  pmf_query_parse_duration(query, &format, NULL);
  PmfClockTime duration;
  if (format != PMF_FORMAT_TIME || !total_time(parser, &duration) ||
      duration == PMF_CLOCK_TIME_NONE)
    return FALSE;
  pmf_query_set_duration(query, PMF_FORMAT_TIME, gint64(duration));
  return TRUE;
}

bool upstream_byte_seekable(Parser *parser) {
  PmfQuery *bytes = pmf_query_new_seeking(PMF_FORMAT_BYTES);
  // A peer that does not answer counts as not seekable.
  gboolean seekable = FALSE;
  if (pmf_pad_peer_query(parser->sinkpad, bytes))
    pmf_query_parse_seeking(bytes, NULL, &seekable, NULL, NULL);
  pmf_query_unref(bytes);
  return seekable;
}

gboolean answer_seeking(Parser *parser, PmfQuery *query) {
  gboolean answered = pmf_pad_peer_query(parser->sinkpad, query);
  PmfFormat format;
  gboolean seekable = FALSE;
  pmf_query_parse_seeking(query, &format, &seekable, NULL, NULL);
  // Upstream's reply stands for other formats and when it can already seek in time. Otherwise the
  // query is answered again from what the parser can do itself.
  if (format != PMF_FORMAT_TIME || (answered && seekable))
    return answered;
  PmfClockTime duration;
  gint64 zero;
  bool known = total_time(parser, &duration) && duration != PMF_CLOCK_TIME_NONE;
  // Seeking in time through bytes needs all three: a known duration, a working conversion from
  // time to bytes, tried here with time 0, and an upstream that seeks in bytes. The query is
  // answered even when one is lacking, with seekable false.
  seekable = known && time_to_bytepos(parser, 0, &zero) && upstream_byte_seekable(parser);
  pmf_query_set_seeking(query, PMF_FORMAT_TIME, seekable, 0, known ? gint64(duration) : -1);
  return TRUE;
}

}  // namespace

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfElement *element = PMF_PAD_PARENT(pad);
  Parser *parser = parser_of(element);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      return handle_new_segment(parser, event);
    // Buffered bytes and an unsent segment belong to the position before the flush, so neither may
    // reach downstream after it.
    case PMF_EVENT_FLUSH_STOP:
      pmf_adapter_clear(parser->adapter);
      if (parser->pending_segment) {
        pmf_event_unref(parser->pending_segment);
        parser->pending_segment = nullptr;
      }
      return pmf_pad_push_event(parser->srcpad, event);
    case PMF_EVENT_EOS:
      return handle_eos(element, parser, event);
    case PMF_EVENT_FLUSH_START:
      return pmf_pad_push_event(parser->srcpad, event);
    default:
      // Serialized events must not overtake the segment they follow, so they wait while it is
      // pending. Flush events have their own cases and are never queued.
      if (parser->pending_segment) {
        parser->pending_events.push_back(event);
        return TRUE;
      }
      return pmf_pad_push_event(parser->srcpad, event);
  }
}

// Seeks are the only events from downstream that need translating; the rest take the default
// route.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);
  return handle_seek(parser_of(PMF_PAD_PARENT(pad)), event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  Parser *parser = parser_of(PMF_PAD_PARENT(pad));
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
      return answer_position(parser, query);
    case PMF_QUERY_DURATION:
      return answer_duration(parser, query);
    case PMF_QUERY_SEEKING:
      return answer_seeking(parser, query);
    default:
      return pmf_pad_query_default(pad, query);
  }
}

const PmfQueryType *get_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_NONE};
  return types;
}

bool upstream_size(Parser *parser, gint64 *bytes) {
  PmfFormat format = PMF_FORMAT_BYTES;
  // The peer can change |format|, so a reply counts only if it is still in bytes.
  return pmf_pad_query_peer_duration(parser->sinkpad, &format, bytes) && format == PMF_FORMAT_BYTES;
}

bool bytepos_to_time(Parser *parser, gint64 bytepos, PmfClockTime *time, bool from_total) {
  return pmf::mpegaudioparse::bytepos_to_time(parser->headers, parser->avg_bitrate, bytepos, time,
                                              from_total);
}

bool time_to_bytepos(Parser *parser, PmfClockTime time, gint64 *bytepos) {
  return pmf::mpegaudioparse::time_to_bytepos(parser->headers, parser->avg_bitrate, time, bytepos);
}

bool total_time(Parser *parser, PmfClockTime *duration) {
  gint64 bytes = 0;
  // An unknown size is no failure here: |known| tells the calculation whether |bytes| may be used,
  // as the encoder's headers may be enough.
  bool known = upstream_size(parser, &bytes);
  return pmf::mpegaudioparse::total_time(parser->headers, parser->avg_bitrate, known, bytes,
                                         duration);
}

}  // namespace pmf::mpegaudioparse
