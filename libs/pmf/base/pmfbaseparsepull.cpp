// PmfBaseParse in pull mode: the sink pad activates in pull mode when upstream allows it, and
// its task pulls the stream in blocks, handing each on as push mode's chain would. Key frames
// are noted as they pass; a seek in time goes on from the last one at or before its start
// (less the lead-in), found among those seen so far or by framing on without pushing until
// one after it.

#include <pmf/base/pmfbaseparse_private.h>

#include <pmf/base/pmfbaseclass_private.h>

#include <algorithm>

#define PMF_CAT_DEFAULT pmf_base_parse_debug

namespace bp = pmf::base::parse;

namespace {

// Bytes pulled at a time.
constexpr guint kPullSize = 64 * 1024;

PmfBaseParse *of_pad(PmfPad *pad) {
  return PMF_BASE_PARSE_CAST(PMF_PAD_PARENT(pad));
}

// Pulls the next block and frames it: OK, UNEXPECTED at the end of the stream (the queued
// bytes left to the caller), or what went wrong.
PmfFlowReturn pull_once(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = parse->priv;
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(parse->sinkpad, priv->pull_offset, kPullSize, &buffer);
  if (ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(buffer) == 0) {
    pmf_buffer_unref(buffer);
    ret = PMF_FLOW_UNEXPECTED;
  }
  if (ret != PMF_FLOW_OK)
    return ret;
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_OFFSET(buffer) = priv->pull_offset;
  PMF_BUFFER_TIMESTAMP(buffer) = PMF_CLOCK_TIME_NONE;
  priv->pull_offset += PMF_BUFFER_SIZE(buffer);
  return bp::sink_chain(parse->sinkpad, buffer);
}

// One step of the task; at the end of the stream the last frames and end of stream go
// downstream, an error first when the flow failed.
void loop(gpointer data) noexcept {
  PmfBaseParse *parse = PMF_BASE_PARSE_CAST(data);
  const PmfFlowReturn ret = pull_once(parse);
  if (ret == PMF_FLOW_OK)
    return;
  PMF_DEBUG_OBJECT(parse, "pausing the task: %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(parse->sinkpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    bp::sink_event(parse->sinkpad, pmf_event_new_eos());
  } else if (pmf::detail::flow_is_fatal(ret)) {
    pmf::detail::post_flow_error(PMF_ELEMENT(parse), ret);
    pmf_pad_push_event(parse->srcpad, pmf_event_new_eos());
  }
}

// The last key frame seen at or before |time|, found by framing on without pushing from the
// last one seen while none after |time| is known; the first key frame, or the stream's start,
// when none lies at or before it.
PmfBaseParsePrivate::KeyFrame key_frame_for(PmfBaseParse *parse, PmfClockTime time) {
  PmfBaseParsePrivate *priv = parse->priv;
  auto &frames = priv->key_frames;
  if (frames.empty() || frames.back().time <= time) {
    if (frames.empty())
      bp::restart_at(parse, 0, 0);
    else
      bp::restart_at(parse, frames.back().offset, frames.back().time);
    priv->scanning = true;
    const std::size_t known = frames.size();
    PmfFlowReturn ret = PMF_FLOW_OK;
    while (ret == PMF_FLOW_OK && (frames.size() == known || frames.back().time <= time))
      ret = pull_once(parse);
    priv->scanning = false;
  }
  auto after = std::upper_bound(frames.begin(), frames.end(), time,
                                [](PmfClockTime t, const auto &frame) { return t < frame.time; });
  if (after == frames.begin())
    return after == frames.end() ? PmfBaseParsePrivate::KeyFrame{0, 0} : *after;
  return *(after - 1);
}

}  // namespace

namespace pmf::base::parse {

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  if (!active) {
    const gboolean stopped = pmf_pad_stop_task(pad);
    pmf::object_lock(parse)->lock();
    parse->priv->locked.get(parse).pull = false;
    pmf::object_lock(parse)->unlock();
    parse->priv->note_settings_changed();
    return stopped;
  }
  pmf::object_lock(parse)->lock();
  parse->priv->locked.get(parse).pull = true;
  pmf::object_lock(parse)->unlock();
  parse->priv->note_settings_changed();
  parse->priv->pull_offset = 0;
  return pmf_pad_start_task(pad, loop, parse);
}

bool in_pull_mode(PmfBaseParse *parse) {
  pmf::object_lock(parse)->lock();
  const bool pull = parse->priv->locked.get(parse).pull;
  pmf::object_lock(parse)->unlock();
  return pull;
}

gboolean pull_seek(PmfBaseParse *parse, PmfEvent *event) {
  gdouble rate = 1.0;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start = 0, stop = -1;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  pmf_event_unref(event);
  if (format != PMF_FORMAT_TIME || start_type != PMF_SEEK_TYPE_SET || start < 0 || rate <= 0) {
    PMF_DEBUG_OBJECT(parse, "only seeks to a time are taken in pull mode");
    return FALSE;
  }
  if (stop_type != PMF_SEEK_TYPE_SET)
    stop = -1;
  pmf::object_lock(parse)->lock();
  const PmfClockTime lead_in = parse->priv->locked.get(parse).lead_in_ts;
  pmf::object_lock(parse)->unlock();
  // Frames before the target are needed to decode it.
  const PmfClockTime from = PmfClockTime(MAX(start - gint64(lead_in), 0));

  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  // A flush unblocks the task where it pushes; otherwise it ends its step first.
  if (flush)
    pmf_pad_push_event(parse->srcpad, pmf_event_new_flush_start());
  pmf_pad_pause_task(parse->sinkpad);
  PMF_PAD_STREAM_LOCK(parse->sinkpad);
  if (flush)
    pmf_pad_push_event(parse->srcpad, pmf_event_new_flush_stop());

  const PmfBaseParsePrivate::KeyFrame key = key_frame_for(parse, from);
  PMF_DEBUG_OBJECT(parse,
                   "seek to %" PMF_TIME_FORMAT " starts at the key frame of %" PMF_TIME_FORMAT
                   " at byte %" G_GUINT64_FORMAT,
                   PMF_TIME_ARGS(PmfClockTime(start)), PMF_TIME_ARGS(key.time), key.offset);
  restart_at(parse, key.offset, key.time);
  if (flush) {
    pmf::object_lock(parse)->lock();
    pmf_segment_init(segment_to_change(parse), PMF_FORMAT_TIME);
    pmf::object_lock(parse)->unlock();
  }
  // The frames from the key frame on are pushed; those before the seek's start lie before
  // the segment, for decoders to decode and sinks to leave out.
  start_segment(parse, pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_TIME, start, stop, start));
  pmf_pad_start_task(parse->sinkpad, loop, parse);
  PMF_PAD_STREAM_UNLOCK(parse->sinkpad);
  return TRUE;
}

}  // namespace pmf::base::parse
