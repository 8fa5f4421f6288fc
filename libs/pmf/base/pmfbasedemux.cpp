// PmfBaseDemux: activation in pull and push mode, the sink pad's task, seeks, segments, end of
// stream, the queries and flow combining of demuxers.

#include <pmf/base/pmfbasedemux.h>

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfdemuxsrc.h>
#include <pmf/base/pmfflowcombine.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <memory>
#include <vector>

PMF_DEBUG_CATEGORY_STATIC(pmf_base_demux_debug);
#define PMF_CAT_DEFAULT pmf_base_demux_debug

namespace {

// A source pad of the demuxer and what its last push returned.
struct SrcPad {
  pmf::ObjectRef<PmfPad> pad;
  PmfFlowReturn last_flow = PMF_FLOW_OK;
};

}  // namespace

struct _PmfBaseDemuxPrivate {
  // Guards the source pads and their last flows (added from any thread, pushed to from the
  // streaming thread). Nothing is called out under it.
  pmf::Mutex pads_lock;
  std::vector<SrcPad> src_pads PMF_GUARDED_BY(pads_lock);

  // Whether the sink pad runs in pull mode (set at activation).
  bool pull PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = false;
  // Pull mode: whether open has returned OK. The sink pad's stream lock.
  bool opened = false;
  // The tags waiting for the next segment. Streaming thread.
  std::unique_ptr<PmfTagList, decltype(&pmf_tag_list_free)> pending_tags{nullptr,
                                                                         pmf_tag_list_free};
};

PMF_BASE_CLASS_PRIVATE(PmfBaseDemux, pmf_base_demux, PmfBaseDemuxPrivate)

namespace {

PmfElementClass *parent_class = nullptr;

PmfBaseDemux *demux_of(PmfPad *pad) {
  return PMF_BASE_DEMUX_CAST(PMF_PAD_PARENT(pad));
}

PmfBaseDemuxClass *class_of(PmfBaseDemux *demux) {
  return PMF_BASE_DEMUX_GET_CLASS(demux);
}

// The source pads, each with a reference of its own. Any thread.
std::vector<pmf::ObjectRef<PmfPad>> src_pads_of(PmfBaseDemux *demux) {
  PmfBaseDemuxPrivate *priv = demux->priv;
  pmf::MutexGuard guard(&priv->pads_lock);
  std::vector<pmf::ObjectRef<PmfPad>> pads;
  pads.reserve(priv->src_pads.size());
  for (const SrcPad &src : priv->src_pads)
    pads.push_back(src.pad);
  return pads;
}

// Every source pad's flow starts again from OK: a pad that ended or was not linked in the
// last segment may play in the next one.
void reset_flows(PmfBaseDemuxPrivate *priv) {
  pmf::MutexGuard guard(&priv->pads_lock);
  for (SrcPad &src : priv->src_pads)
    src.last_flow = PMF_FLOW_OK;
}

// Pull mode: one step of the sink pad's task: open once, then read one packet; any flow but OK
// pauses the task and ends the stream as the flow says. Task thread, stream lock held.
void loop(gpointer data) noexcept {
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(data);
  PmfBaseDemuxPrivate *priv = demux->priv;
  PmfBaseDemuxClass *klass = class_of(demux);
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (!priv->opened) {
    ret = klass->open ? klass->open(demux) : PMF_FLOW_OK;
    priv->opened = ret == PMF_FLOW_OK;
  }
  if (ret == PMF_FLOW_OK)
    ret = klass->read_packet ? klass->read_packet(demux) : PMF_FLOW_NOT_SUPPORTED;
  if (ret == PMF_FLOW_OK)
    return;
  PMF_DEBUG_OBJECT(demux, "pausing task, %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(demux->sinkpad);
  pmf_base_demux_end_stream(demux, ret);
}

// One end of a seek as the segment takes it: from |cur_base| for CUR, from the duration for
// END, |kept| for NONE or when counted from something unknown (-1).
gint64 resolve_end(PmfSeekType type, gint64 value, gint64 kept, gint64 cur_base, gint64 duration) {
  const gint64 base = type == PMF_SEEK_TYPE_CUR ? cur_base : duration;
  if (type == PMF_SEEK_TYPE_SET)
    return value;
  if ((type != PMF_SEEK_TYPE_CUR && type != PMF_SEEK_TYPE_END) || base < 0)
    return kept;
  return value > G_MAXINT64 - base ? G_MAXINT64 : base + value;
}

// Whether |seek| leaves |segment| a start at or before its stop (which the stream's duration
// bounds); one that does not is refused before anything moves.
bool seek_fits(const PmfSegment &segment, const pmf::detail::SeekRequest &seek) {
  const gint64 start = MAX(
      resolve_end(seek.start_type, seek.start, segment.start, segment.last_stop, segment.duration),
      gint64(0));
  gint64 stop =
      resolve_end(seek.stop_type, seek.stop, segment.stop, segment.stop, segment.duration);
  if (stop < 0)
    return segment.duration < 0 || start <= segment.duration;
  if (segment.duration >= 0)
    stop = MIN(stop, segment.duration);
  return start <= stop;
}

// Pull mode: a seek in time, flushing or not, forwards or backwards, as a segment seek or not.
// The seeking thread (never the task's).
gboolean pull_seek(PmfBaseDemux *demux, PmfEvent *event) {
  const pmf::detail::SeekRequest seek(event);
  if (seek.format != PMF_FORMAT_TIME || seek.rate == 0.0) {
    PMF_DEBUG_OBJECT(demux, "cannot seek in format %d", seek.format);
    return FALSE;
  }
  PmfSegment segment;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    segment = demux->segment;
  }
  if (!seek_fits(segment, seek)) {
    PMF_DEBUG_OBJECT(demux, "the seek stops before it starts");
    return FALSE;
  }
  const pmf::detail::PushDownstream downstream = [demux](PmfEvent *e) {
    pmf_base_demux_push_event(demux, e);
  };
  pmf::detail::stop_task_for_seek(demux->sinkpad, seek.flush(), downstream);
  {
    // The task may have moved on until it stopped.
    pmf::MutexGuard guard(pmf::object_lock(demux));
    segment = demux->segment;
  }
  const bool fits = seek_fits(segment, seek);
  if (fits)
    pmf_segment_set_seek(&segment, seek.rate, seek.format, seek.flags, seek.start_type, seek.start,
                         seek.stop_type, seek.stop, nullptr);
  PmfBaseDemuxClass *klass = class_of(demux);
  const bool ok = fits && klass->seek && klass->seek(demux, &segment);
  if (ok) {
    reset_flows(demux->priv);
    demux->need_segment = TRUE;
    demux->seqnum = pmf_event_get_seqnum(event);
    pmf::MutexGuard guard(pmf::object_lock(demux));
    demux->segment = segment;
  } else {
    PMF_DEBUG_OBJECT(demux, "the seek was not taken");
  }
  pmf::detail::restart_task_after_seek(
      PMF_ELEMENT(demux), demux->sinkpad, seek.flush(), downstream,
      ok && seek.segment() ? std::optional<gint64>(segment.start) : std::nullopt, demux->seqnum,
      loop, demux);
  return ok;
}

// Streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfBaseDemux *demux = demux_of(pad);
  PmfBaseDemuxClass *klass = class_of(demux);
  if (!klass->chain) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_SUPPORTED;
  }
  return klass->chain(demux, buffer);
}

// Streaming thread (serialized events), any thread (flush start).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseDemux *demux = demux_of(pad);
  return class_of(demux)->sink_event(demux, event);
}

gboolean default_sink_event(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  return pmf_base_demux_push_event(demux, event);
}

// A seek goes to the task in pull mode and to the subclass in push mode; other events go
// upstream. Any thread.
gboolean default_src_event(PmfBaseDemux *demux, PmfPad *, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_push_event(demux->sinkpad, event);
  if (pmf_base_demux_is_pull_mode(demux)) {
    const gboolean res = pull_seek(demux, event);
    pmf_event_unref(event);
    return res;
  }
  PmfBaseDemuxClass *klass = class_of(demux);
  if (klass->push_seek)
    return klass->push_seek(demux, event);
  PMF_DEBUG_OBJECT(demux, "cannot seek in push mode");
  pmf_event_unref(event);
  return FALSE;
}

// Duration, seeking and position in time from the subclass; what it cannot answer takes the
// default way. Any thread.
gboolean default_src_query(PmfBaseDemux *demux, PmfPad *pad, PmfQuery *query) noexcept {
  if (pmf_base_demux_answer_time_query(demux, query))
    return TRUE;
  return pmf_pad_query_default(pad, query);
}

// The demuxer of the source pad |pad|, with a reference: none once the demuxer gave the pad
// up, while downstream may still send it an event or a query. Any thread.
pmf::ObjectRef<PmfObject> demux_holding(PmfPad *pad) {
  return pmf::ObjectRef<PmfObject>(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(pad)));
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  const pmf::ObjectRef<PmfObject> parent = demux_holding(pad);
  if (!parent) {
    pmf_event_unref(event);
    return FALSE;
  }
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(parent.get());
  return class_of(demux)->src_event(demux, pad, event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  const pmf::ObjectRef<PmfObject> parent = demux_holding(pad);
  if (!parent)
    return FALSE;
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(parent.get());
  return class_of(demux)->src_query(demux, pad, query);
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfBaseDemux *demux = demux_of(pad);
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    demux->priv->pull = active;
  }
  if (active)
    return pmf_pad_start_task(pad, loop, demux);
  return pmf_pad_stop_task(pad);
}

bool start(PmfElement *element) {
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(element);
  PmfBaseDemuxClass *klass = class_of(demux);
  return !klass->start || klass->start(demux);
}

// After PAUSED to READY, the pads inactive: the base's state goes back to its start, then
// the subclass's.
bool stop(PmfElement *element) {
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(element);
  PmfBaseDemuxPrivate *priv = demux->priv;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    pmf_segment_init(&demux->segment, PMF_FORMAT_TIME);
  }
  demux->need_segment = TRUE;
  demux->seqnum = 0;
  priv->opened = false;
  priv->pending_tags.reset();
  reset_flows(priv);
  PmfBaseDemuxClass *klass = class_of(demux);
  return !klass->stop || klass->stop(demux);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::detail::change_state_around(element, transition, parent_class, start, stop);
}

void finalize(GObject *object) noexcept {
  pmf_base_demux_private_delete(PMF_BASE_DEMUX_CAST(object));
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_base_demux_debug, "basedemux", 0, "base class of demuxers");
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  g_type_class_adjust_private_offset(g_class, &PmfBaseDemux_private_offset);
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  PmfBaseDemuxClass *klass = PMF_BASE_DEMUX_CLASS(g_class);
  klass->sink_event = default_sink_event;
  klass->src_event = default_src_event;
  klass->src_query = default_src_query;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(instance);
  demux->priv = pmf_base_demux_private_new(demux);
  pmf_segment_init(&demux->segment, PMF_FORMAT_TIME);
  demux->need_segment = TRUE;
  // |g_class| is the class of the instance being made, whose template names the sink pad.
  demux->sinkpad = pmf::detail::add_templated_pad(PMF_ELEMENT(demux), PMF_ELEMENT_CLASS(g_class),
                                                  PMF_BASE_DEMUX_SINK_NAME);
  if (!demux->sinkpad)
    return;
  pmf_pad_set_chain_function(demux->sinkpad, sink_chain);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_pad_set_activate_function(demux->sinkpad, pmf::detail::activate_pull_or_push);
  pmf_pad_set_activatepull_function(demux->sinkpad, sink_activate_pull);
}

}  // namespace

// Registered by hand: the instance init needs the class of the instance being made.
GType pmf_base_demux_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfBaseDemux", sizeof(PmfBaseDemuxClass), class_init, sizeof(PmfBaseDemux),
      instance_init, &PmfBaseDemux_private_offset, sizeof(PmfBaseDemuxPrivate));
}

void pmf_base_demux_add_src_pad(PmfBaseDemux *demux, PmfPad *pad) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  g_return_if_fail(PMF_IS_PAD(pad));
  pmf_pad_set_event_function(pad, src_event);
  pmf_pad_set_query_function(pad, src_query);
  {
    pmf::MutexGuard guard(&demux->priv->pads_lock);
    demux->priv->src_pads.push_back({pmf::ObjectRef<PmfPad>(pmf::kNewRef, pad)});
  }
  pmf_element_add_pad(PMF_ELEMENT(demux), pad);
}

PmfFlowReturn pmf_base_demux_push(PmfBaseDemux *demux, PmfPad *pad, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BASE_DEMUX(demux), PMF_FLOW_ERROR);
  return pmf_base_demux_combine_flow(demux, pad, pmf_pad_push(pad, buffer));
}

PmfFlowReturn pmf_base_demux_combine_flow(PmfBaseDemux *demux, PmfPad *pad, PmfFlowReturn ret) {
  g_return_val_if_fail(PMF_IS_BASE_DEMUX(demux), PMF_FLOW_ERROR);
  PmfBaseDemuxPrivate *priv = demux->priv;
  pmf::MutexGuard guard(&priv->pads_lock);
  for (SrcPad &src : priv->src_pads) {
    if (src.pad.get() == pad)
      src.last_flow = ret;
  }
  return pmf::combine_flows(ret, priv->src_pads,
                            [](const SrcPad &src) { return std::optional(src.last_flow); },
                            {.combine_end = true});
}

void pmf_base_demux_remove_src_pad(PmfBaseDemux *demux, PmfPad *pad) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  g_return_if_fail(PMF_IS_PAD(pad));
  pmf::ObjectRef<PmfPad> held;  // the base's reference, dropped once no lock is held
  {
    PmfBaseDemuxPrivate *priv = demux->priv;
    pmf::MutexGuard guard(&priv->pads_lock);
    auto found = std::find_if(priv->src_pads.begin(), priv->src_pads.end(),
                              [pad](const SrcPad &src) { return src.pad.get() == pad; });
    if (found == priv->src_pads.end())
      return;
    held = std::move(found->pad);
    priv->src_pads.erase(found);
  }
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(PMF_ELEMENT(demux), pad);
}

gboolean pmf_base_demux_push_event(PmfBaseDemux *demux, PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_BASE_DEMUX(demux), FALSE);
  const std::vector<pmf::ObjectRef<PmfPad>> pads = src_pads_of(demux);
  if (pads.empty()) {
    PMF_DEBUG_OBJECT(demux, "no source pad for the %s event", PMF_EVENT_TYPE_NAME(event));
    pmf_event_unref(event);
    return FALSE;
  }
  gboolean taken = FALSE;
  // Every pad but the last gets a reference of its own; the last takes the caller's.
  for (std::size_t i = 0; i + 1 < pads.size(); ++i)
    taken |= pmf_pad_push_event(pads[i].get(), pmf_event_ref(event));
  taken |= pmf_pad_push_event(pads.back().get(), event);
  return taken;
}

void pmf_base_demux_push_segment(PmfBaseDemux *demux) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  demux->need_segment = FALSE;
  PmfEvent *event;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    const PmfSegment &segment = demux->segment;
    event =
        pmf_event_new_new_segment_full(FALSE, segment.rate, segment.applied_rate, PMF_FORMAT_TIME,
                                       segment.start, segment.stop, segment.time);
  }
  if (demux->seqnum != 0)
    pmf_event_set_seqnum(event, demux->seqnum);
  pmf_base_demux_push_event(demux, event);
  pmf_base_demux_push_pending_tags(demux);
}

void pmf_base_demux_set_pending_tags(PmfBaseDemux *demux, PmfTagList *tags) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  demux->priv->pending_tags.reset(tags);
}

void pmf_base_demux_push_pending_tags(PmfBaseDemux *demux) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  if (PmfTagList *tags = demux->priv->pending_tags.release())
    pmf_base_demux_push_event(demux, pmf_event_new_tag(tags));
}

gboolean pmf_base_demux_is_pull_mode(PmfBaseDemux *demux) {
  g_return_val_if_fail(PMF_IS_BASE_DEMUX(demux), FALSE);
  pmf::MutexGuard guard(pmf::object_lock(demux));
  return demux->priv->pull;
}

void pmf_base_demux_remove_src_pads(PmfBaseDemux *demux) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  std::vector<SrcPad> pads;
  {
    pmf::MutexGuard guard(&demux->priv->pads_lock);
    pads.swap(demux->priv->src_pads);
  }
  for (SrcPad &src : pads) {
    pmf_pad_set_active(src.pad.get(), FALSE);
    pmf_element_remove_pad(PMF_ELEMENT(demux), src.pad.get());
  }
}

void pmf_base_demux_end_stream(PmfBaseDemux *demux, PmfFlowReturn ret) {
  g_return_if_fail(PMF_IS_BASE_DEMUX(demux));
  if (ret == PMF_FLOW_CUSTOM_ERROR) {
    // The error has been posted with its own text; the end carries the seek's number as every
    // end of the task does.
    PmfEvent *eos = pmf_event_new_eos();
    if (demux->seqnum != 0)
      pmf_event_set_seqnum(eos, demux->seqnum);
    pmf_base_demux_push_event(demux, eos);
    return;
  }
  if (ret == PMF_FLOW_UNEXPECTED && demux->need_segment)
    pmf_base_demux_push_segment(demux);  // an empty segment still ends after its start
  PmfEvent *eos = pmf::detail::end_task(
      PMF_ELEMENT(demux), &demux->segment, ret,
      demux->seqnum != 0 ? std::optional<guint32>(demux->seqnum) : std::nullopt);
  if (eos)
    pmf_base_demux_push_event(demux, eos);
}

gboolean pmf_base_demux_answer_time_query(PmfBaseDemux *demux, PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_BASE_DEMUX(demux), FALSE);
  const PmfQueryType type = PMF_QUERY_TYPE(query);
  if (type != PMF_QUERY_DURATION && type != PMF_QUERY_SEEKING && type != PMF_QUERY_POSITION)
    return FALSE;
  PmfBaseDemuxClass *klass = class_of(demux);
  pmf::DemuxTimeFacts facts;
  facts.duration = klass->duration ? klass->duration(demux) : -1;
  if (klass->position)
    facts.position = klass->position(demux);
  facts.seekable = klass->seekable ? klass->seekable(demux) : pmf_base_demux_is_pull_mode(demux);
  return pmf::answer_time_query(query, facts).value_or(FALSE);
}
