// RTSPFunnel: N inputs to one output, in running time.

#include <pmf/rtsp-server/rtsp-funnel.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

// Merges the buffers of several sink pads onto one source pad. The chain function runs in each
// input's streaming thread: under the object lock it turns the timestamp into running time with
// the pad's segment and claims the single output segment, then, unlocked, it pushes segment, caps
// and buffer. An input's segment events stop at its stored segment, its other events are
// forwarded, and events from the output fan out to the sink pads. Segments live from pad request
// to pad release and are reset, with the sent flag, on the way from READY to PAUSED.
PMF_DEBUG_CATEGORY_STATIC(rtsp_funnel_debug);
#define PMF_CAT_DEFAULT rtsp_funnel_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Set in class_init for change_state() and dispose(); the parent pointer that G_DEFINE_TYPE makes
// is declared only after them.
PmfElementClass *parent_class = nullptr;

// The segment hangs on the pad's private pointer: request_new_pad() allocates it, release_pad()
// frees it and leaves null.
PmfSegment *segment_of(PmfPad *pad) {
  return static_cast<PmfSegment *>(PMF_PAD_ELEMENT_PRIVATE(pad));
}

// Calls |each| with every sink pad of |funnel|; when the pads change during the walk,
// |restart| runs and the walk starts again. False when the pads cannot be walked.
template <typename Each, typename Restart>
bool walk_sink_pads(PmfElement *funnel, Each each, Restart restart) {
  PmfIterator *it = pmf_element_iterate_sink_pads(funnel);
  bool ok = true, done = false;
  while (!done) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        each(PMF_PAD(item));
        // The iterator hands out each pad with a reference, which ends here.
        pmf_object_unref(item);
        break;
      case PMF_ITERATOR_RESYNC:
        pmf_iterator_resync(it);
        // Pads already visited come round again, so |restart| has to undo what |each| gathered,
        // and |each| must bear repeats.
        restart();
        break;
      case PMF_ITERATOR_ERROR:
        ok = false;
        done = true;
        break;
      case PMF_ITERATOR_DONE:
        done = true;
        break;
    }
  }
  pmf_iterator_free(it);
  return ok;
}

// Sink pads. Any thread.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  RTSPFunnel *funnel = RTSP_FUNNEL(pmf_pad_get_parent_element(pad));
  // What the element after the funnel accepts decides what an input may send; without a parent or
  // an answer, the template's ANY is copied for the caller to own.
  PmfCaps *caps = funnel ? pmf_pad_peer_get_caps(funnel->srcpad) : nullptr;
  if (funnel)
    pmf_object_unref(funnel);
  return caps ? caps : pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

// Streaming thread of the pad's upstream.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  RTSPFunnel *funnel = RTSP_FUNNEL(PMF_PAD_PARENT(pad));
  PMF_LOG_OBJECT(funnel, "received buffer %p", static_cast<void *>(buffer));
  PmfEvent *event = nullptr;
  {
    // Guards the pad's segment and |has_segment| against events and state changes; let go before
    // anything is pushed, since a push runs downstream code in this thread.
    pmf::MutexGuard guard(pmf::object_lock(funnel));
    PmfSegment *segment = segment_of(pad);
    // No segment came since the start or the last flush. With the open segment from 0, running
    // time equals the timestamp, so the buffer keeps its own.
    if (segment->format == PMF_FORMAT_UNDEFINED) {
      PMF_WARNING_OBJECT(funnel, "Got buffer without segment, setting segment [0,inf[");
      pmf_segment_set_newsegment_full(segment, FALSE, 1.0, 1.0, PMF_FORMAT_TIME, 0, -1, 0);
    }
    const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
    if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
      pmf_segment_set_last_stop(segment, segment->format, gint64(timestamp));
      // With a first segment starting at 5 s and rate 1.0, a timestamp of 7 s becomes 2 s, which
      // makes inputs with different segments comparable on the output.
      const gint64 running =
          pmf_segment_to_running_time(segment, segment->format, gint64(timestamp));
      if (PmfClockTime(running) != timestamp) {
        // The buffer may be shared, so its metadata is made private before the change; the call
        // can return another buffer, which replaces the old pointer.
        buffer = pmf_buffer_make_metadata_writable(buffer);
        PMF_BUFFER_TIMESTAMP(buffer) = PmfClockTime(running);
      }
    }
    // Test and set share one hold of the lock, so of several input threads just one makes the
    // event.
    if (!funnel->has_segment) {
      event = pmf_event_new_new_segment_full(FALSE, 1.0, 1.0, PMF_FORMAT_TIME, 0, -1, 0);
      funnel->has_segment = TRUE;
    }
  }
  if (event && !pmf_pad_push_event(funnel->srcpad, event)) {
    PMF_WARNING_OBJECT(funnel, "Could not push out newsegment event");
    // The chain function owns the buffer, so each early return must release it; the push at the
    // end hands it over.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  // The output's caps with a reference of their own: another input's thread may replace them
  // meanwhile.
  pmf::CapsRef current;
  {
    pmf::MutexGuard guard(pmf::object_lock(funnel->srcpad));
    current.reset(PMF_PAD_CAPS(funnel->srcpad) ? pmf_caps_ref(PMF_PAD_CAPS(funnel->srcpad))
                                               : nullptr);
  }
  // Caps equal to the output's are not set again, so inputs that agree cause no renegotiation. A
  // buffer without caps skips this step.
  if (caps && (!current || !pmf_caps_is_equal(caps, current.get())) &&
      !pmf_pad_set_caps(funnel->srcpad, caps)) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const PmfFlowReturn ret = pmf_pad_push(funnel->srcpad, buffer);
  PMF_LOG_OBJECT(funnel, "handled buffer %s", pmf_flow_get_name(ret));
  return ret;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  RTSPFunnel *funnel = RTSP_FUNNEL(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP: {
      pmf::MutexGuard guard(pmf::object_lock(funnel));
      // Also forgets the running time gathered from earlier segments; the event itself still goes
      // downstream below.
      pmf_segment_init(segment_of(pad), PMF_FORMAT_UNDEFINED);
      break;
    }
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      {
        pmf::MutexGuard guard(pmf::object_lock(funnel));
        pmf_segment_set_newsegment_full(segment_of(pad), update, rate, applied_rate, format, start,
                                        stop, position);
      }
      // Consumed here: outgoing timestamps are already running time in the funnel's own segment
      // from 0, and an input's segment downstream would convert them a second time.
      pmf_event_unref(event);
      return TRUE;
    }
    default:
      break;
  }
  // An end of stream from any input goes out as well; rtsp-media.cpp holds back all but the last
  // with a probe.
  return pmf_pad_push_event(funnel->srcpad, event);
}

// Source pad: every input gets the event; TRUE when one took it.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfElement *funnel = pmf_pad_get_parent_element(pad);
  if (!funnel) {
    // Released first because the check below returns at once.
    pmf_event_unref(event);
    g_return_val_if_fail(funnel != NULL, FALSE);
  }
  gboolean result = FALSE;
  // Each push uses up a reference, so every pad gets one of its own and the handler's is dropped
  // at the end. After a restart a pad can see the event twice.
  const bool ok = walk_sink_pads(
      funnel, [&](PmfPad *sinkpad) { result |= pmf_pad_push_event(sinkpad, pmf_event_ref(event)); },
      [&] { result = FALSE; });
  if (!ok)
    PMF_WARNING_OBJECT(funnel, "Error iterating sinkpads");
  pmf_object_unref(funnel);
  pmf_event_unref(event);
  return result;
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  PMF_DEBUG_OBJECT(element, "requesting pad");
  PmfSegment *segment = g_new0(PmfSegment, 1);
  PmfPad *pad = pmf_pad_new_from_template(templ, name);
  pmf_pad_set_chain_function(pad, PMF_DEBUG_FUNCPTR(sink_chain));
  pmf_pad_set_event_function(pad, PMF_DEBUG_FUNCPTR(sink_event));
  pmf_pad_set_getcaps_function(pad, PMF_DEBUG_FUNCPTR(sink_getcaps));
  // The undefined format marks that no segment has arrived, which sink_chain() tests. The segment
  // is attached before the pad is activated because the chain function relies on it.
  pmf_segment_init(segment, PMF_FORMAT_UNDEFINED);
  pmf_pad_set_element_private(pad, segment);
  pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(element, pad);
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PMF_DEBUG_OBJECT(element, "releasing pad");
  // Deactivated before its segment is freed, since the chain function uses the segment for each
  // buffer.
  pmf_pad_set_active(pad, FALSE);
  g_free(segment_of(pad));
  pmf_pad_set_element_private(pad, nullptr);
  pmf_element_remove_pad(element, pad);
}

// Resets every input's segment; false when the pads cannot be walked.
bool reset_segments(RTSPFunnel *funnel) {
  // Resetting a segment twice gives the same result, so a restarted walk has nothing to undo.
  return walk_sink_pads(
      PMF_ELEMENT(funnel),
      [&](PmfPad *pad) {
        pmf::MutexGuard guard(pmf::object_lock(funnel));
        if (PmfSegment *segment = segment_of(pad))
          pmf_segment_init(segment, PMF_FORMAT_UNDEFINED);
      },
      [] {});
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  RTSPFunnel *funnel = RTSP_FUNNEL(element);
  // Done before chaining up, which starts the data flow: a late reset would wipe segments that had
  // just arrived.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    if (!reset_segments(funnel))
      return PMF_STATE_CHANGE_FAILURE;
    pmf::MutexGuard guard(pmf::object_lock(funnel));
    funnel->has_segment = FALSE;
  }
  return parent_class->change_state(element, transition);
}

void dispose(GObject *object) noexcept {
  PmfElement *element = PMF_ELEMENT(object);
  // Takes the head of the list afresh each turn, because releasing a pad removes it. The release
  // runs unlocked, with a reference that keeps the pad alive through it; a repeated dispose finds
  // the list empty.
  for (;;) {
    PmfPad *pad = nullptr;
    {
      pmf::MutexGuard guard(pmf::object_lock(element));
      if (element->sinkpads)
        pad = PMF_PAD(pmf_object_ref(element->sinkpads->data));
    }
    if (!pad)
      break;
    pmf_element_release_request_pad(element, pad);
    pmf_object_unref(pad);
  }
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(RTSPFunnel, rtsp_funnel, PMF_TYPE_ELEMENT,
                        PMF_DEBUG_CATEGORY_INIT(rtsp_funnel_debug, "rtspfunnel", 0,
                                                "rtsp funnel element"))

static void rtsp_funnel_class_init(RTSPFunnelClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Vorlune Funnel pipe fitting", "Generic",
                                       "N-to-1 pipe fitting",
                                       "Plumora developers <dev@plumora.invalid>");
  element_class->request_new_pad = PMF_DEBUG_FUNCPTR(request_new_pad);
  element_class->release_pad = PMF_DEBUG_FUNCPTR(release_pad);
  element_class->change_state = PMF_DEBUG_FUNCPTR(change_state);
}

static void rtsp_funnel_init(RTSPFunnel *funnel) {
  funnel->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(funnel->srcpad, PMF_DEBUG_FUNCPTR(src_event));
  // The pad then reports the caps that sink_chain() set on it and not the template's ANY.
  pmf_pad_use_fixed_caps(funnel->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(funnel), funnel->srcpad);
  funnel->has_segment = FALSE;
}
