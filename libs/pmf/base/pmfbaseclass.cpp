// Helpers of the base classes: type registration, templated pads, start and stop, segments,
// the stream error of a stopped streaming task, seeks of elements driven by a task, and default
// caps fixation.

#include <pmf/base/pmfbaseclass_private.h>

#include <pmf/cxx/lock.h>

#include <glib/gi18n-lib.h>

// Carries out steps that base classes share across an element's life. Type helpers register
// abstract classes once, and a pad helper builds pads from the subclass's templates. During state
// changes and streaming, others call start and stop around the parent's work and turn the result
// that stopped a task into messages and an end-of-stream event for the caller to send. A seek is
// split in two: stop_task_for_seek returns with the sink pad's stream lock held and
// restart_task_after_seek releases it, so both must be called, in that order, from the same
// thread.
PMF_DEBUG_CATEGORY_STATIC(base_class_debug);
#define PMF_CAT_DEFAULT base_class_debug

namespace pmf::detail {

namespace {

GType register_abstract(GType parent, gsize *type_id, const gchar *name, guint16 class_size,
                        GClassInitFunc class_init, guint16 instance_size,
                        GInstanceInitFunc instance_init, gint *private_offset, gsize private_size) {
  // One thread registers while others arriving meanwhile wait here; later calls skip the block and
  // read the stored type.
  if (g_once_init_enter(type_id)) {
    // The fields are positional: the null ones are base init, base finalize, class finalize, class
    // data and the value table, and the zero is the preallocation count.
    const GTypeInfo info = {class_size, nullptr,       nullptr, class_init,    nullptr,
                            nullptr,    instance_size, 0,       instance_init, nullptr};
    GType type = g_type_register_static(parent, name, &info, G_TYPE_FLAG_ABSTRACT);
    // The offset is stored before the type is published below, so whoever sees the type also finds
    // the offset, which class init needs.
    if (private_offset)
      *private_offset = g_type_add_instance_private(type, private_size);
    g_once_init_leave(type_id, type);
  }
  return *type_id;
}

}  // namespace

GType register_abstract_element_once(gsize *type_id, const gchar *name, guint16 class_size,
                                     GClassInitFunc class_init, guint16 instance_size,
                                     GInstanceInitFunc instance_init, gint *private_offset,
                                     gsize private_size) {
  return register_abstract(PMF_TYPE_ELEMENT, type_id, name, class_size, class_init, instance_size,
                           instance_init, private_offset, private_size);
}

GType register_abstract_subclass(GType parent, gsize *type_id, const gchar *name,
                                 guint16 class_size, GClassInitFunc class_init,
                                 guint16 instance_size, GInstanceInitFunc instance_init) {
  return register_abstract(parent, type_id, name, class_size, class_init, instance_size,
                           instance_init, nullptr, 0);
}

PmfPad *add_templated_pad(PmfElement *element, PmfElementClass *element_class, const gchar *name) {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(element_class, name);
  if (!templ) {
    g_critical("%s: the class %s has no \"%s\" pad template", G_STRFUNC,
               G_OBJECT_CLASS_NAME(element_class), name);
    return nullptr;
  }
  PmfPad *pad = pmf_pad_new_from_template(templ, name);
  pmf_element_add_pad(element, pad);
  return pad;
}

void apply_new_segment(PmfSegment *segment, PmfEvent *event) {
  gboolean update;
  gdouble rate, applied_rate;
  PmfFormat format;
  gint64 start, stop, time;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &time);
  // Initialising resets what the segment has accumulated, so it is done only when the format
  // changes; a further segment in the same format builds on the earlier ones.
  if (segment->format != format)
    pmf_segment_init(segment, format);
  pmf_segment_set_newsegment_full(segment, update, rate, applied_rate, format, start, stop, time);
}

PmfStateChangeReturn change_state_around(PmfElement *element, PmfStateChange transition,
                                         PmfElementClass *parent_class,
                                         bool (*start)(PmfElement *element),
                                         bool (*stop)(PmfElement *element)) {
  // A failing start returns before the parent has changed anything.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !start(element))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY && !stop(element))
    return PMF_STATE_CHANGE_FAILURE;
  // The parent's result passes through unchanged, so an asynchronous change is still reported as
  // one.
  return ret;
}

void post_flow_error(PmfElement *element, PmfFlowReturn ret) {
  // These helpers have no class init of their own in which to set up the category, so it is done
  // just before the error macro that may log to it.
  PMF_DEBUG_CATEGORY_INIT(base_class_debug, "baseclass", 0, "helpers of the base classes");
  PMF_ELEMENT_ERROR(element, STREAM, FAILED, (_("Internal data stream error.")),
                    ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
}

PmfEvent *end_task(PmfElement *element, const PmfSegment *segment, PmfFlowReturn ret,
                   std::optional<guint32> seqnum) {
  if (ret == PMF_FLOW_UNEXPECTED) {
    PmfFormat format;
    gint64 last_stop;
    bool segment_seek;
    {
      // The segment is only read under the object lock. The message is posted after the block,
      // because posting takes that same lock and would deadlock.
      MutexGuard guard(PMF_OBJECT_GET_LOCK(element));
      segment_seek = (segment->flags & PMF_SEEK_FLAG_SEGMENT) != 0;
      format = segment->format;
      last_stop = segment->last_stop;
    }
    if (segment_seek) {
      PmfMessage *message = pmf_message_new_segment_done(PMF_OBJECT(element), format, last_stop);
      if (seqnum)
        pmf_message_set_seqnum(message, *seqnum);
      pmf_element_post_message(element, message);
      // Null tells the caller to send no end of stream: after segment-done the application may
      // continue with another seek.
      return nullptr;
    }
  } else if (flow_is_fatal(ret)) {
    // The application hears of the error before the end of stream it causes.
    post_flow_error(element, ret);
  } else {
    // Neither end of stream nor an error, for example WRONG_STATE during a flush: nothing is
    // posted or sent.
    return nullptr;
  }
  PmfEvent *eos = pmf_event_new_eos();
  if (seqnum)
    pmf_event_set_seqnum(eos, *seqnum);
  return eos;
}

gboolean activate_pull_or_push(PmfPad *pad) noexcept {
  if (pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  return pmf_pad_activate_push(pad, TRUE);
}

SeekRequest::SeekRequest(PmfEvent *seek) {
  pmf_event_parse_seek(seek, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
}

void stop_task_for_seek(PmfPad *sinkpad, bool flush, const PushDownstream &downstream) {
  if (flush) {
    // Flushing has to come before the lock is taken. A task blocked in a push or a pull holds the
    // stream lock, and waiting for it first would never end.
    downstream(pmf_event_new_flush_start());
    pmf_pad_push_event(sinkpad, pmf_event_new_flush_start());
  } else {
    // Pausing does not interrupt the running iteration; taking the lock below waits for it to
    // finish.
    pmf_pad_pause_task(sinkpad);
  }
  PMF_PAD_STREAM_LOCK(sinkpad);
  // Only upstream's flush ends here. Downstream keeps refusing data until restart_task_after_seek,
  // so nothing from the old position gets through.
  if (flush)
    pmf_pad_push_event(sinkpad, pmf_event_new_flush_stop());
}

void restart_task_after_seek(PmfElement *element, PmfPad *sinkpad, bool flush,
                             const PushDownstream &downstream, std::optional<gint64> segment_start,
                             guint32 seqnum, PmfTaskFunction loop, gpointer data) {
  if (flush)
    downstream(pmf_event_new_flush_stop());
  // Posted before the task starts, so that segment-start precedes any segment-done that end_task
  // posts for the new segment.
  if (segment_start) {
    PmfMessage *message =
        pmf_message_new_segment_start(PMF_OBJECT(element), PMF_FORMAT_TIME, *segment_start);
    pmf_message_set_seqnum(message, seqnum);
    pmf_element_post_message(element, message);
  }
  // The stream lock is still held here, so the task's first iteration waits until the unlock
  // below, when the seek is complete.
  pmf_pad_start_task(sinkpad, loop, data);
  PMF_PAD_STREAM_UNLOCK(sinkpad);
}

void fixate_remaining_fields(PmfCaps *caps) {
  // ANY caps hold no structures, so there is nothing to fixate.
  if (pmf_caps_is_any(caps))
    return;
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    pmf_structure_map_in_place(
        pmf_caps_get_structure(caps, i),
        [](GQuark, GValue *value, gpointer) noexcept -> gboolean {
          GValue fixed = G_VALUE_INIT;
          // On success the old content is freed and the new value moved in by plain assignment, so
          // the local must not be unset as well. A range of 1 to 100 becomes 1. A value that is
          // already fixed is left alone.
          if (pmf_value_fixate(&fixed, value)) {
            g_value_unset(value);
            *value = fixed;
          }
          // TRUE makes the walk go on to the next field.
          return TRUE;
        },
        nullptr);
  }
}

}  // namespace pmf::detail
