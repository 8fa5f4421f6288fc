// PmfBaseParse in pull mode: the sink pad's task pulls the stream in pieces and frames them as
// pushed bytes would be, and seeks in time go to the key frame at or before their start,
// found in the key frames seen so far or by framing on without pushing until one after it.

#include <pmf/base/pmfbaseparse_private.h>

#include <algorithm>

#define PMF_CAT_DEFAULT pmf_base_parse_debug

namespace bp = pmf::base::parse;

namespace {

// What one pull asks for.
constexpr guint kPullSize = 64 * 1024;

PmfBaseParse *of_pad(PmfPad *pad) {
  return PMF_BASE_PARSE_CAST(PMF_PAD_PARENT(pad));
}

// Pulls and frames the next piece: OK, UNEXPECTED at the end of the stream (what was queued
// offered as the last frame), or what went wrong.
PmfFlowReturn pull_once(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = parse->priv;
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(parse->sinkpad, priv->pull_offset, kPullSize, &buffer);
  if (ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(buffer) == 0) {
    pmf_buffer_unref(buffer);
    ret = PMF_FLOW_UNEXPECTED;
  }
  if (ret == PMF_FLOW_UNEXPECTED) {
    const PmfFlowReturn drained = bp::drain_queued(parse);
    return drained == PMF_FLOW_OK ? PMF_FLOW_UNEXPECTED : drained;
  }
  if (ret != PMF_FLOW_OK)
    return ret;
  PMF_BUFFER_OFFSET(buffer) = priv->pull_offset;
  priv->pull_offset += PMF_BUFFER_SIZE(buffer);
  return bp::take_bytes(parse, buffer);
}

void loop(gpointer data) noexcept {
  auto *parse = static_cast<PmfBaseParse *>(data);
  const PmfFlowReturn ret = pull_once(parse);
  if (ret == PMF_FLOW_OK)
    return;
  PMF_DEBUG_OBJECT(parse, "pausing: %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(parse->sinkpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    bp::push_segment(parse, nullptr);
    pmf_pad_push_event(parse->srcpad, pmf_event_new_eos());
  } else if (ret < PMF_FLOW_UNEXPECTED || ret == PMF_FLOW_NOT_LINKED) {
    PMF_ELEMENT_ERROR(parse, STREAM, FAILED, ("Internal data stream error."),
                      ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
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
    bp::forget_queued_bytes(parse);
    priv->pull_offset = priv->offset = frames.empty() ? 0 : frames.back().offset;
    priv->next_ts = frames.empty() ? 0 : frames.back().time;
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

gboolean bp::sink_activate(PmfPad *pad) noexcept {
  if (pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  return pmf_pad_activate_push(pad, TRUE);
}

gboolean bp::sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  if (active) {
    parse->priv->pull_mode = true;
    parse->priv->pull_offset = 0;
    return pmf_pad_start_task(pad, loop, parse);
  }
  const gboolean ok = pmf_pad_stop_task(pad);
  parse->priv->pull_mode = false;
  return ok;
}

gboolean bp::pull_seek(PmfBaseParse *parse, PmfEvent *event) {
  gdouble rate = 1.0;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start = 0, stop = -1;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME || start_type != PMF_SEEK_TYPE_SET || start < 0 || rate <= 0) {
    PMF_DEBUG_OBJECT(parse, "only seeks to a time are taken in pull mode");
    return FALSE;
  }
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush)
    pmf_pad_push_event(parse->srcpad, pmf_event_new_flush_start());
  pmf_pad_pause_task(parse->sinkpad);
  PMF_PAD_STREAM_LOCK(parse->sinkpad);
  if (flush)
    pmf_pad_push_event(parse->srcpad, pmf_event_new_flush_stop());

  const PmfBaseParsePrivate::KeyFrame key = key_frame_for(parse, PmfClockTime(start));
  PMF_DEBUG_OBJECT(parse,
                   "seek to %" PMF_TIME_FORMAT " starts at the key frame of %" PMF_TIME_FORMAT
                   " at byte %" G_GUINT64_FORMAT,
                   PMF_TIME_ARGS(PmfClockTime(start)), PMF_TIME_ARGS(key.time), key.offset);
  PmfBaseParsePrivate *priv = parse->priv;
  bp::forget_queued_bytes(parse);
  priv->pull_offset = key.offset;
  priv->offset = key.offset;
  priv->next_ts = key.time;
  priv->discont = true;
  // The frames from the key frame on are pushed; those before the seek's start lie before
  // the segment, for decoders to decode and sinks to leave out.
  PmfEvent *segment = pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_TIME, start,
                                                stop_type == PMF_SEEK_TYPE_SET ? stop : -1, start);
  PMF_OBJECT_LOCK(parse);
  if (flush)
    pmf_segment_init(&parse->segment, PMF_FORMAT_TIME);
  pmf_segment_set_newsegment(&parse->segment, FALSE, rate, PMF_FORMAT_TIME, start,
                             stop_type == PMF_SEEK_TYPE_SET ? stop : -1, start);
  PMF_OBJECT_UNLOCK(parse);
  bp::push_segment(parse, segment);
  pmf_pad_start_task(parse->sinkpad, loop, parse);
  PMF_PAD_STREAM_UNLOCK(parse->sinkpad);
  return TRUE;
}
