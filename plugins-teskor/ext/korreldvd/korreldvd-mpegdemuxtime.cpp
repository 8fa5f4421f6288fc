// KrlDVDDemux, the time side: the sink events (segments, flushes, end of stream and the DVD
// commands), the segment updates that keep sparse streams moving, and the source pads' events,
// seeks and queries.
#include <pmf/cxx/lock.h>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"
#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux_private.h"

// Carries the demuxer's input time line over to its output time line and keeps the source pads
// told of it. sink_event takes what comes from upstream: handle_new_segment shifts a new segment
// and sets the SCR adjustment to match, a flush wipes that state, and the DVD commands make or
// select streams. send_segment_updates moves on the pads whose stream lags behind the time it is
// given. In the other direction, time seeks and queries try upstream first and fall back on the
// SCR values and the SCR byte rate. Those values are shared under the object lock, which is let go
// before events or queries are sent.
#define PMF_CAT_DEFAULT pmf_qorps_demux_debug

namespace pmf::korreldvd {
namespace {

// The result is the pad's parent, borrowed: no caller gives back a reference for it.
PmfQorPSDemux *demux_of(PmfPad *pad) {
  return PMF_QORPS_DEMUX(PMF_PAD_PARENT(pad));
}

// A signed time in ns as signed 90 kHz ticks.
gint64 signed_ticks(gint64 time) {
  // The magnitude is converted and the sign put back afterwards, so -5 s gives -450000 ticks
  // instead of a huge unsigned value.
  const guint64 magnitude = time_to_ticks(guint64(time < 0 ? -time : time));
  return time < 0 ? -gint64(magnitude) : gint64(magnitude);
}

// An id outside the table gives null just as an empty entry does, so the -1 of audio_stream_id can
// be passed straight in.
PmfQorPSStream *stream_of(PmfQorPSDemux *demux, int id) {
  return id >= 0 && id < PMF_QORPS_MAX_STREAMS ? demux->streams[id] : nullptr;
}

// ---- new segments -----------------------------------------------------------------------

gboolean handle_new_segment(PmfQorPSDemux *demux, PmfEvent *event) {
  gboolean update;
  gdouble rate, arate;
  PmfFormat format;
  gint64 start, stop, time;
  pmf_event_parse_new_segment_full(event, &update, &rate, &arate, &format, &start, &stop, &time);
  // The values are copied out by now. Giving the event back here means that none of the returns
  // below has to.
  pmf_event_unref(event);
  if (format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(demux, "refusing a new segment in format %d", format);
    return FALSE;
  }
  PMF_DEBUG_OBJECT(demux,
                   "demux: got segment update %d start %" G_GINT64_FORMAT " stop %" G_GINT64_FORMAT
                   " time %" G_GINT64_FORMAT,
                   update, start, stop, time);
  PmfSegment *sink = &demux->sink_segment;
  PmfSegment *src = &demux->src_segment;
  gint64 new_start, new_stop, scr_adjust;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    // first_scr is the start of the input segment in ticks, the zero from which query_position and
    // the byte seek count.
    demux->first_scr = time_to_ticks(guint64(start));
    demux->current_scr = demux->first_scr + guint64(demux->scr_adjust);
    demux->base_time = guint64(time);
    pmf_segment_set_newsegment_full(sink, update, rate, arate, format, start, stop, time);
    // The piece starts where the time line has got to, 10 s ahead of the running time.
    new_start = sink->accum + 10 * gint64(PMF_SECOND);
    // The adjustment is the distance from the input start to the output start. With accum 0 and an
    // input start of 4 s, new_start is 10 s and the adjustment +6 s, or 540000 ticks; an input
    // start of 15 s gives -5 s, or -450000 ticks.
    demux->scr_adjust = signed_ticks(new_start - sink->start);
    // Copied so that the debug line below can print it after the lock is gone.
    scr_adjust = demux->scr_adjust;
  }
  demux->bytes_since_scr = 0;
  new_stop = -1;
  // An open stop stays -1. A set one moves by the same distance as the start: start 4 s, stop 20 s
  // and new_start 10 s give a stop of 26 s.
  if (sink->stop != -1) {
    new_stop = sink->stop + new_start - sink->start;
    // The stop may not fall behind the position already reached, or the segment would end before
    // times the pads have been told of.
    if (src->last_stop != -1 && src->last_stop > new_stop)
      new_stop = src->last_stop;
  }
  pmf_segment_set_newsegment_full(src, update, rate, arate, PMF_FORMAT_TIME, new_start, new_stop,
                                  time);
  PMF_DEBUG_OBJECT(
      demux,
      "sending new segment: update %d rate %g format %d, start: %" G_GINT64_FORMAT
      ", stop: %" G_GINT64_FORMAT ", time: %" G_GINT64_FORMAT " scr_adjust: %" G_GINT64_FORMAT
      "(%" PMF_TIME_FORMAT ")",
      update, rate, PMF_FORMAT_TIME, new_start, new_stop, time, scr_adjust,
      PMF_TIME_ARGS(ticks_to_time(guint64(scr_adjust < 0 ? -scr_adjust : scr_adjust))));
  // A fresh segment is the same for all pads. The answer is TRUE even when no pad took it.
  if (!update) {
    send_event_to_all(demux, pmf_event_new_new_segment_full(FALSE, rate, arate, PMF_FORMAT_TIME,
                                                            new_start, new_stop, time));
    return TRUE;
  }
  gint64 upd_stop = src->stop;
  if (src->last_stop != -1 && upd_stop != -1 && src->last_stop > upd_stop)
    upd_stop = src->last_stop;
  // An update is made for each pad on its own, because send_segment_updates may have moved some
  // pads further on than others.
  for (int i = 0; i < PMF_QORPS_MAX_STREAMS; i++) {
    PmfQorPSStream *stream = demux->streams[i];
    if (stream == nullptr)
      continue;
    // The later of the common start and the pad's own last update wins, so that an update doesn't
    // pull a pad back. With src->start 10 s and last_seg_start 14 s the update starts at 14 s.
    gint64 upd_start = src->start;
    if (stream->last_seg_start != kNone && gint64(stream->last_seg_start) > upd_start)
      upd_start = gint64(stream->last_seg_start);
    if (upd_stop != -1 && upd_start > upd_stop) {
      // A segment that ends before it starts cannot be made; warn rather than write to
      // standard output, which may carry the pipeline's media.
      PMF_WARNING_OBJECT(
          demux, "Problem on pad %s with start %" PMF_TIME_FORMAT " > stop %" PMF_TIME_FORMAT,
          PMF_OBJECT_NAME(stream->pad), PMF_TIME_ARGS(upd_start), PMF_TIME_ARGS(upd_stop));
      continue;
    }
    // The stream time moves along with the start to keep the mapping unchanged: with src->start 10
    // s and src->time 0, an update from 14 s carries the time 4 s.
    pmf_pad_push_event(stream->pad, pmf_event_new_new_segment_full(
                                        TRUE, src->rate, src->applied_rate, PMF_FORMAT_TIME,
                                        upd_start, upd_stop, upd_start + src->time - src->start));
  }
  return TRUE;
}

// ---- DVD commands -----------------------------------------------------------------------

// The stream id that audio entry |n| of the language codes names, or -1.
int audio_stream_id(int format, int n) {
  // These bases must match the ids handle_lang_codes makes streams with, or a track choice would
  // miss its pad. Format 2 with n = 1 gives 0xC1. A format without a case here gives -1, which
  // stream_of turns into no stream.
  switch (format) {
    case 0:
      return 0x80 + n;
    case 2:
    case 3:
      return 0xC0 + n;
    case 4:
      return 0xA0 + n;
    case 6:
      return 0x88 + n;
    default:
      return -1;
  }
}

// The integers "<kind>-<i>-format" and "<kind>-<i>-stream" of a language-codes entry; FALSE
// when either is missing.
bool read_entry(const PmfStructure *s, const char *kind, int i, gint *format, gint *stream) {
  // For the kind "audio" and i = 0 the names are "audio-0-format" and "audio-0-stream".
  gchar *format_field = g_strdup_printf("%s-%d-format", kind, i);
  gchar *stream_field = g_strdup_printf("%s-%d-stream", kind, i);
  // The second lookup is skipped when the first fails, so callers may use the two outputs only
  // after a true result.
  const bool have = pmf_structure_get_int(s, format_field, format) &&
                    pmf_structure_get_int(s, stream_field, stream);
  g_free(format_field);
  g_free(stream_field);
  return have;
}

// Takes over |event| and keeps it in lang_codes until the next one replaces it, so |s| stays valid
// for the whole function. Pads are made for the video stream, the audio entries and the subpicture
// entries, and then no-more-pads is signalled.
void handle_lang_codes(PmfQorPSDemux *demux, PmfEvent *event) {
  PMF_DEBUG_OBJECT(demux, "Handling language codes event");
  if (demux->lang_codes)
    pmf_event_unref(demux->lang_codes);
  demux->lang_codes = event;
  // The ban on new streams is lifted just for the calls below and set again after the last of
  // them.
  demux->disable_stream_creation = FALSE;
  const PmfStructure *s = pmf_event_get_structure(event);

  PmfQorPSStream *video = pmf_qorps_demux_get_stream(demux, 0xE0, 0x02);
  gboolean widescreen, pal;
  // The format event goes out only if the video stream exists and both flags are present; a single
  // flag is not passed on.
  if (video && pmf_structure_get_boolean(s, "video-widescreen", &widescreen) &&
      pmf_structure_get_boolean(s, "video-pal-format", &pal)) {
    PmfEvent *format = pmf_event_new_custom(
        PMF_EVENT_CUSTOM_DOWNSTREAM,
        pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-video-format",
                          "video-widescreen", G_TYPE_BOOLEAN, widescreen, "video-pal-format",
                          G_TYPE_BOOLEAN, pal, NULL));
    pmf_pad_push_event(video->pad, format);
  }

  for (int i = 0; i < 8; i++) {
    gint format, n;
    // The audio ids are a base plus 0 to 7. An n of 8 would turn the AC3 base 0x80 into 0x88,
    // which is the first DTS id, so such entries are skipped.
    if (!read_entry(s, "audio", i, &format, &n) || n < 0 || n > 7)
      continue;
    // Kept for handle_audio_track, which needs the format to work out the stream id.
    demux->audio_stream_types[i] = format;
    switch (format) {
      case 0:
        PMF_DEBUG_OBJECT(demux, "Audio stream %d format %d ID 0x%02x - AC3", i, format, 0x80 + n);
        pmf_qorps_demux_get_stream(demux, 0x80 + n, 0x81);
        break;
      case 2:
      case 3:
        PMF_DEBUG_OBJECT(demux, "Audio stream %d format %d ID 0x%02x - MPEG audio", i, format,
                         0xC0 + n);
        pmf_qorps_demux_get_stream(demux, 0xC0 + n, 0x03);
        break;
      case 4:
        PMF_DEBUG_OBJECT(demux, "Audio stream %d format %d ID 0x%02x - DVD LPCM", i, format,
                         0xA0 + n);
        pmf_qorps_demux_get_stream(demux, 0xA0 + n, 0x8B);
        break;
      case 6:
        PMF_DEBUG_OBJECT(demux, "Audio stream %d format %d ID 0x%02x - DTS", i, format, 0x88 + n);
        pmf_qorps_demux_get_stream(demux, 0x88 + n, 0x8A);
        break;
      // Known but without a pad: unlike the default case it gives no warning.
      case 7:
        break;
      default:
        PMF_WARNING_OBJECT(demux, "Unknown audio stream format in language code event: %d", format);
        break;
    }
  }
  for (int i = 0; i < 32; i++) {
    gint format, n;
    // The ids run from 0x20 to 0x3F, hence the limit of 31. The format isn't used here, but
    // read_entry wants both fields, so an entry without one is skipped.
    if (!read_entry(s, "subpicture", i, &format, &n) || n < 0 || n > 31)
      continue;
    PMF_DEBUG_OBJECT(demux, "Subpicture stream %d ID 0x%02x", i, 0x20 + n);
    pmf_qorps_demux_get_stream(demux, 0x20 + n, PMF_QORPS_TYPE_SUBPICTURE);
  }
  demux->disable_stream_creation = TRUE;
  PMF_DEBUG_OBJECT(demux, "Created all pads from Language Codes event, signalling no-more-pads");
  {
    // The flag is cleared under the lock, and the signal is emitted after letting go of it, since
    // its handlers run inside the call.
    pmf::MutexGuard guard(pmf::object_lock(demux));
    demux->need_no_more_pads = FALSE;
  }
  pmf_element_no_more_pads(PMF_ELEMENT(demux));
}

// Consumes |event|. Only the chosen stream's pad hears of it, and the result is that pad's answer
// to the track event. A missing id, or one without a pad, still counts as handled.
gboolean handle_subpicture_track(PmfQorPSDemux *demux, PmfEvent *event) {
  const PmfStructure *s = pmf_event_get_structure(event);
  gboolean forced_only = FALSE;
  // Stays FALSE when the field is missing. It is only logged here; pads read it from the event
  // itself.
  pmf_structure_get_boolean(s, "forced-only", &forced_only);
  gint id;
  gboolean ret = TRUE;
  if (pmf_structure_get_int(s, "physical-id", &id)) {
    PMF_DEBUG_OBJECT(demux, "Subpicture physical ID change to %d, forced %d", id, forced_only);
    PmfQorPSStream *stream = stream_of(demux, 0x20 + id);
    // The range is checked before the stream is used: an id of 96 would give 0x80, which is an
    // audio stream.
    if (id >= 0 && id < 32 && stream && stream->pad) {
      stream->notlinked = FALSE;
      pmf_pad_push_event(stream->pad, dvd_event_new("select-pad"));
      // The push uses up a reference, so it gets one of its own; the caller's is given back below.
      ret = pmf_pad_push_event(stream->pad, pmf_event_ref(event));
    }
  }
  pmf_event_unref(event);
  return ret;
}

// Consumes |event| through send_event_to_all at the end. Unlike a subpicture choice, the event
// goes to the other pads too, whether or not a stream was found.
gboolean handle_audio_track(PmfQorPSDemux *demux, PmfEvent *event) {
  const PmfStructure *s = pmf_event_get_structure(event);
  gint physical;
  if (pmf_structure_get_int(s, "physical-id", &physical)) {
    // Kept in the range of the entries even for a negative id.
    const int n = ((physical % 8) + 8) % 8;
    // With format 0 stored for n = 2 the id is 0x82.
    const int id = audio_stream_id(demux->audio_stream_types[n], n);
    PMF_DEBUG_OBJECT(demux, "Have DVD audio stream select event: stream 0x%02x", id);
    PmfQorPSStream *stream = stream_of(demux, id);
    if (stream && stream->pad) {
      pmf_pad_push_event(stream->pad, dvd_event_new("select-pad"));
      pmf_pad_push_event(stream->pad, pmf_event_ref(event));
    }
  }
  return send_event_to_all(demux, event);
}

// ---- seeks and queries ------------------------------------------------------------------

gboolean handle_seek(PmfQorPSDemux *demux, PmfEvent *event) {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  // Only reads the event. It stays owned here until the end, because it may still have to be sent
  // upstream.
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  PMF_DEBUG_OBJECT(demux,
                   "seek event, rate: %f start: %" PMF_TIME_FORMAT " stop: %" PMF_TIME_FORMAT, rate,
                   PMF_TIME_ARGS(start), PMF_TIME_ARGS(stop));
  gboolean ret = FALSE;
  if (format == PMF_FORMAT_BYTES) {
    PMF_DEBUG_OBJECT(demux, "seek not supported on format %d", format);
  } else {
    PMF_DEBUG_OBJECT(demux, "seek - trying directly upstream first");
    // Upstream may be able to seek by itself, which is better than the estimate below. The extra
    // reference keeps the event for the final unref.
    ret = pmf_pad_push_event(demux->sinkpad, pmf_event_ref(event));
    if (!ret && format == PMF_FORMAT_TIME) {
      guint64 first_scr, rate_n, rate_d;
      {
        // The three values are copied together under the lock, so that they belong to one another,
        // and the seek is pushed without it.
        pmf::MutexGuard guard(pmf::object_lock(demux));
        first_scr = demux->first_scr;
        rate_n = demux->scr_rate_n;
        rate_d = demux->scr_rate_d;
      }
      // Without a known rate or a first SCR there is no way from time to bytes, and the seek
      // fails.
      if (rate_n != kNone && rate_d != kNone && rate_d != 0 && first_scr != kNone) {
        PMF_DEBUG_OBJECT(demux, "try with scr_rate interpolation");
        // Turns a time into a byte offset from the first SCR. With first_scr 90000 and 14 bytes to
        // the tick, 3 s is 270000 ticks, 180000 of them past the start, so byte 2520000. A time
        // before the first SCR gives byte 0, and -1 stays -1 for an unset bound.
        auto to_bytes = [&](gint64 t) -> gint64 {
          if (t == -1)
            return -1;
          const gint64 r = gint64(time_to_ticks(guint64(t))) - gint64(first_scr);
          return r <= 0 ? 0 : gint64(pmf_util_uint64_scale(guint64(r), rate_n, rate_d));
        };
        const gint64 bstart = to_bytes(start);
        const gint64 bstop = to_bytes(stop);
        PMF_DEBUG_OBJECT(demux, "in bytes bstart %" G_GINT64_FORMAT " bstop %" G_GINT64_FORMAT,
                         bstart, bstop);
        ret = pmf_pad_push_event(
            demux->sinkpad, pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags, start_type, bstart,
                                               stop_type, bstop));
      } else {
        PMF_DEBUG_OBJECT(demux, "seek not possible, no scr_rate");
      }
    } else if (!ret) {
      PMF_DEBUG_OBJECT(demux, "seek not supported on format %d", format);
    }
  }
  pmf_event_unref(event);
  return ret;
}

gboolean query_position(PmfQorPSDemux *demux, PmfQuery *query) {
  // The peer's answer is used as it is; the SCR only serves when the peer has none.
  if (pmf_pad_peer_query(demux->sinkpad, query))
    return TRUE;
  PmfFormat format;
  pmf_query_parse_position(query, &format, nullptr);
  if (format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(demux, "position not supported for format %d", format);
    return FALSE;
  }
  guint64 position;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    // The segment's stream time is the answer until an SCR has been seen, for instance just after
    // a flush.
    position = demux->base_time;
    // Adds the ticks passed since first_scr, with the adjustment taken out again. With base_time
    // 60 s, first_scr 0, scr_adjust 900000 and current_scr 1350000 that is 450000 ticks, so 65 s.
    // A negative adjustment works too: the unsigned arithmetic wraps round to the right result.
    if (demux->current_scr != kNone && demux->first_scr != kNone)
      position += ticks_to_time(demux->current_scr - guint64(demux->scr_adjust) - demux->first_scr);
  }
  PMF_LOG_OBJECT(demux, "Position at Plumora Time:%" PMF_TIME_FORMAT, PMF_TIME_ARGS(position));
  pmf_query_set_position(query, PMF_FORMAT_TIME, gint64(position));
  return TRUE;
}

gboolean query_duration(PmfQorPSDemux *demux, PmfQuery *query) {
  // The peer comes with a reference, given back at the end; no return between the two may be
  // added.
  PmfPad *peer = pmf_pad_get_peer(demux->sinkpad);
  if (peer == nullptr) {
    PMF_DEBUG_OBJECT(demux, "duration not possible, no peer");
    return FALSE;
  }
  gboolean ret = FALSE;
  PmfFormat format;
  pmf_query_parse_duration(query, &format, nullptr);
  if (format == PMF_FORMAT_BYTES) {
    PMF_DEBUG_OBJECT(demux, "duration not supported for format %d", format);
  } else if (pmf_pad_query(peer, query)) {
    ret = TRUE;
  } else if (format == PMF_FORMAT_TIME) {
    gint64 mux_rate;
    guint64 rate_n, rate_d;
    {
      pmf::MutexGuard guard(pmf::object_lock(demux));
      mux_rate = demux->mux_rate;
      rate_n = demux->scr_rate_n;
      rate_d = demux->scr_rate_d;
    }
    // rate_n is the divisor below, so zero is turned away along with the unset values.
    if (mux_rate == -1 || rate_n == kNone || rate_n == 0 || rate_d == kNone) {
      PMF_DEBUG_OBJECT(demux, "duration not possible, no mux_rate");
    } else {
      PmfQuery *bytes = pmf_query_new_duration(PMF_FORMAT_BYTES);
      // The length in bytes divided by the bytes to a tick gives the duration: 2520000 bytes at 14
      // bytes to the tick are 180000 ticks, or 2 s. If the peer answers with a negative length,
      // the query still succeeds, with the duration -1 for unknown.
      if (pmf_pad_query(peer, bytes)) {
        gint64 length = -1;
        pmf_query_parse_duration(bytes, nullptr, &length);
        guint64 duration = kNone;
        if (length >= 0)
          duration = ticks_to_time(pmf_util_uint64_scale(guint64(length), rate_d, rate_n));
        pmf_query_set_duration(query, PMF_FORMAT_TIME, duration == kNone ? -1 : gint64(duration));
        ret = TRUE;
      } else {
        PMF_DEBUG_OBJECT(demux, "query on peer pad failed");
      }
      pmf_query_unref(bytes);
    }
  }
  pmf_object_unref(peer);
  return ret;
}

}  // namespace

// Consumes |event|; each push gets a reference of its own. The result is TRUE as soon as one pad
// took the event, and FALSE when there are no streams, which sink_event relies on at end of
// stream.
gboolean send_event_to_all(PmfQorPSDemux *demux, PmfEvent *event) {
  gboolean handled = FALSE;
  for (int i = 0; i < PMF_QORPS_MAX_STREAMS; i++) {
    PmfQorPSStream *stream = demux->streams[i];
    if (stream == nullptr)
      continue;
    if (pmf_pad_push_event(stream->pad, pmf_event_ref(event))) {
      PMF_LOG_OBJECT(demux, "event %s was handled correctly by pad %" PMF_PTR_FORMAT,
                     PMF_EVENT_TYPE_NAME(event), stream->pad);
      handled = TRUE;
    } else {
      PMF_LOG_OBJECT(demux, "event %s was not handled correctly by pad %" PMF_PTR_FORMAT,
                     PMF_EVENT_TYPE_NAME(event), stream->pad);
    }
  }
  pmf_event_unref(event);
  return handled;
}

// Tells the pads of sparse streams that time has reached |t|, so that whatever waits for them
// downstream can go on without data.
void send_segment_updates(PmfQorPSDemux *demux, guint64 t) {
  if (t == kNone)
    return;
  PmfSegment *src = &demux->src_segment;
  pmf_segment_set_last_stop(src, PMF_FORMAT_TIME, gint64(t));
  // Past the end of the segment there is nothing to announce: the update would start after its own
  // stop.
  if (src->stop != -1 && gint64(t) > src->stop)
    return;
  // Made for the first pad that needs it and then shared by reference, as its contents depend on
  // |t| and the segment alone.
  PmfEvent *update = nullptr;
  for (int i = 0; i < PMF_QORPS_MAX_STREAMS; i++) {
    PmfQorPSStream *stream = demux->streams[i];
    if (stream == nullptr)
      continue;
    // A stream without data yet, or with data from before this segment, counts as being at the
    // segment's start.
    if (stream->last_ts == kNone || gint64(stream->last_ts) < src->start)
      stream->last_ts = guint64(src->start);
    // With last_ts 10 s and a threshold of 500 ms, nothing is sent at t = 10.4 s, but at 10.6 s
    // the pad gets an update that starts there.
    if (stream->last_ts + stream->segment_thresh < t) {
      PMF_DEBUG_OBJECT(demux, "Segment update to pad %s time %" PMF_TIME_FORMAT,
                       PMF_OBJECT_NAME(stream->pad), PMF_TIME_ARGS(t));
      if (update == nullptr)
        update = pmf_event_new_new_segment_full(TRUE, src->rate, src->applied_rate, PMF_FORMAT_TIME,
                                                gint64(t), src->stop,
                                                gint64(t) + src->time - src->start);
      pmf_pad_push_event(stream->pad, pmf_event_ref(update));
      // last_seg_start keeps a later update in handle_new_segment from starting earlier, and
      // last_ts restarts the wait for the threshold.
      stream->last_seg_start = t;
      stream->last_ts = t;
    }
  }
  if (update)
    pmf_event_unref(update);
}

// Owns |event|: each case passes it to a function that consumes or keeps it.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfQorPSDemux *demux = demux_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      send_event_to_all(demux, event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      // The pads get the flush first, then the demuxer drops what it has gathered: both segments,
      // the bytes in the adapters, the SCR state and the streams' times. Times from before the
      // flush would otherwise leak into the next segment.
      send_event_to_all(demux, event);
      pmf_segment_init(&demux->sink_segment, PMF_FORMAT_UNDEFINED);
      pmf_segment_init(&demux->src_segment, PMF_FORMAT_TIME);
      if (demux->adapter)
        pmf_adapter_clear(demux->adapter);
      if (demux->rev_adapter)
        pmf_adapter_clear(demux->rev_adapter);
      demux->adapter_offset = kNone;
      if (demux->filter.adapter)
        pmf_pes_filter_drain(&demux->filter);
      {
        pmf::MutexGuard guard(pmf::object_lock(demux));
        demux->current_scr = kNone;
        demux->scr_adjust = kInitialScrAdjust;
      }
      demux->bytes_since_scr = 0;
      for (int i = 0; i < PMF_QORPS_MAX_STREAMS; i++) {
        if (PmfQorPSStream *stream = demux->streams[i]) {
          stream->last_ts = kNone;
          stream->last_seg_start = kNone;
        }
      }
      return TRUE;
    case PMF_EVENT_EOS:
      PMF_DEBUG_OBJECT(demux, "Received EOS");
      // If no pad takes the end of stream, nothing downstream could end playback, so an error is
      // posted on the element instead.
      if (!send_event_to_all(demux, event)) {
        PMF_WARNING_OBJECT(demux, "failed pushing EOS on streams");
        PMF_ELEMENT_ERROR(demux, STREAM, FAILED, ("Internal data stream error."),
                          ("Can't push EOS downstream"));
      }
      return TRUE;
    case PMF_EVENT_NEWSEGMENT:
      return handle_new_segment(demux, event);
    case PMF_EVENT_CUSTOM_DOWNSTREAM:
    case PMF_EVENT_CUSTOM_DOWNSTREAM_OOB:
      // Three DVD commands need work here; other DVD events just pass through, with the pads'
      // answer as the result.
      if (is_dvd_event(event)) {
        if (is_dvd_command(event, "dvd-lang-codes")) {
          handle_lang_codes(demux, event);
          return TRUE;
        }
        if (is_dvd_command(event, "dvd-set-subpicture-track"))
          return handle_subpicture_track(demux, event);
        if (is_dvd_command(event, "dvd-set-audio-track"))
          return handle_audio_track(demux, event);
        return send_event_to_all(demux, event);
      }
      send_event_to_all(demux, event);
      return TRUE;
    default:
      send_event_to_all(demux, event);
      return TRUE;
  }
}

// Only seeks are handled here; other events go on upstream with their reference.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfQorPSDemux *demux = demux_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK)
    return handle_seek(demux, event);
  return pmf_pad_push_event(demux->sinkpad, event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfQorPSDemux *demux = demux_of(pad);
  PMF_LOG_OBJECT(demux, "Have query of type %d on pad %" PMF_PTR_FORMAT, PMF_QUERY_TYPE(query),
                 pad);
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
      return query_position(demux, query);
    case PMF_QUERY_DURATION:
      return query_duration(demux, query);
    default:
      return pmf_pad_query_default(pad, query);
  }
}

}  // namespace pmf::korreldvd
