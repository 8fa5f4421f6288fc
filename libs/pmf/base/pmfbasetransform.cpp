// PmfBaseTransform: the object, its pads, modes, events, queries and state changes.

#include <pmf/base/pmfbasetransform_private.h>

#include <pmf/base/pmfbaseclass_private.h>

PMF_DEBUG_CATEGORY(pmf_base_transform_debug);
#define PMF_CAT_DEFAULT pmf_base_transform_debug

namespace bt = pmf::base::transform;

namespace {

enum { PROP_0, PROP_QOS };

PmfElementClass *parent_class = nullptr;

PMF_BASE_CLASS_PRIVATE(PmfBaseTransform, pmf_base_transform, PmfBaseTransformPrivate)

PmfBaseTransformPrivate *priv_of(PmfBaseTransform *trans) {
  return trans->priv;
}

PmfBaseTransformClass *class_of(PmfBaseTransform *trans) {
  return PMF_BASE_TRANSFORM_GET_CLASS(trans);
}

// Sets the segment to |format| with nothing played yet, under the object lock.
void reset_segment(PmfBaseTransform *trans, PmfFormat format) {
  PMF_OBJECT_LOCK(trans);
  pmf_segment_init(&trans->segment, format);
  priv_of(trans)->last_stop_out.store(PMF_CLOCK_TIME_NONE, std::memory_order_relaxed);
  PMF_OBJECT_UNLOCK(trans);
}

void follow_new_segment(PmfBaseTransform *trans, PmfEvent *event) {
  PMF_OBJECT_LOCK(trans);
  pmf::detail::apply_new_segment(&trans->segment, event);
  PMF_OBJECT_UNLOCK(trans);
  PMF_DEBUG_OBJECT(trans, "segment %" PMF_PTR_FORMAT, event);
}

// The default sink event slot: follows the segment; a flush forgets it and the QoS values.
gboolean default_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      bt::reset_qos(trans);
      reset_segment(trans, PMF_FORMAT_UNDEFINED);
      break;
    case PMF_EVENT_NEWSEGMENT:
      follow_new_segment(trans, event);
      break;
    default:
      break;
  }
  return TRUE;
}

// The default source event slot: takes in QoS reports.
gboolean default_src_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_QOS) {
    gdouble proportion;
    PmfClockTimeDiff diff;
    PmfClockTime timestamp;
    pmf_event_parse_qos(event, &proportion, &diff, &timestamp);
    pmf_base_transform_update_qos(trans, proportion, diff, timestamp);
  }
  return TRUE;
}

// The default query slot: a position in time from the segment, the rest from the peer of
// the other pad.
gboolean default_query(PmfBaseTransform *trans, PmfPadDirection direction,
                       PmfQuery *query) noexcept {
  PmfPad *otherpad = direction == PMF_PAD_SRC ? trans->sinkpad : trans->srcpad;
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
    PmfFormat format;
    pmf_query_parse_position(query, &format, nullptr);
    PMF_OBJECT_LOCK(trans);
    const bool in_time = format == PMF_FORMAT_TIME && trans->segment.format == PMF_FORMAT_TIME;
    gint64 position = -1;
    if (in_time) {
      // Downstream of the element (asked on the sink pad) the position is where the output
      // has got to; upstream of it, where the input has.
      // The streaming thread writes both positions without the lock.
      const PmfClockTime out = priv_of(trans)->last_stop_out.load(std::memory_order_relaxed);
      gint64 last =
          direction == PMF_PAD_SINK && PMF_CLOCK_TIME_IS_VALID(out)
              ? static_cast<gint64>(out)
              : std::atomic_ref<gint64>(trans->segment.last_stop).load(std::memory_order_relaxed);
      // Data from before the segment's start (what a decoder needs to decode the first frame
      // of a seek) or after its stop passes too: the position is no further than the segment.
      const PmfSegment &segment = trans->segment;
      if (last != -1) {
        last = MAX(last, segment.start);
        if (segment.stop != -1)
          last = MIN(last, segment.stop);
      }
      position = pmf_segment_to_stream_time(&trans->segment, PMF_FORMAT_TIME, last);
    }
    PMF_OBJECT_UNLOCK(trans);
    if (in_time) {
      pmf_query_set_position(query, format, position);
      return TRUE;
    }
  }
  return pmf_pad_peer_query(otherpad, query);
}

using EventSlot = gboolean (*)(PmfBaseTransform *trans, PmfEvent *event);

// Lets |slot| see |event| and pushes it out of |out| when the slot lets it go on; an event
// the slot keeps answers |kept|.
gboolean pass_event(PmfBaseTransform *trans, EventSlot slot, PmfEvent *event, PmfPad *out,
                    gboolean kept) {
  if (slot && !slot(trans, event)) {
    pmf_event_unref(event);
    return kept;
  }
  return pmf_pad_push_event(out, event);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseTransform *trans = bt::of_pad(pad);
  return pass_event(trans, class_of(trans)->event, event, trans->srcpad, TRUE);
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseTransform *trans = bt::of_pad(pad);
  return pass_event(trans, class_of(trans)->src_event, event, trans->sinkpad, FALSE);
}

gboolean pad_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfBaseTransform *trans = bt::of_pad(pad);
  PmfBaseTransformClass *klass = class_of(trans);
  if (klass->query)
    return klass->query(trans, PMF_PAD_DIRECTION(pad), query);
  return pmf_pad_query_default(pad, query);
}

bool start(PmfElement *element) {
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(element);
  PmfBaseTransformClass *klass = class_of(trans);
  reset_segment(trans, PMF_FORMAT_UNDEFINED);
  bt::reset_qos(trans);
  priv_of(trans)->negotiated = false;
  priv_of(trans)->discont = false;
  if (klass->start && !klass->start(trans)) {
    PMF_WARNING_OBJECT(trans, "subclass failed to start");
    return false;
  }
  return true;
}

bool stop(PmfElement *element) {
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(element);
  PmfBaseTransformClass *klass = class_of(trans);
  priv_of(trans)->negotiated = false;
  bt::clear_unit_sizes(trans);
  // The negotiation is forgotten, so the pads forget its caps too: the same caps arriving
  // after the next start configure the transform again.
  pmf_pad_set_caps(trans->sinkpad, nullptr);
  pmf_pad_set_caps(trans->srcpad, nullptr);
  if (klass->stop && !klass->stop(trans)) {
    PMF_WARNING_OBJECT(trans, "subclass failed to stop");
    return false;
  }
  return true;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::detail::change_state_around(element, transition, parent_class, start, stop);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_QOS:
      pmf_base_transform_set_qos_enabled(PMF_BASE_TRANSFORM_CAST(object),
                                         g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_QOS:
      g_value_set_boolean(value,
                          pmf_base_transform_is_qos_enabled(PMF_BASE_TRANSFORM_CAST(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(object);
  pmf_base_transform_private_delete(trans);
  trans->priv = nullptr;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_base_transform_debug, "basetransform", 0,
                          "base class of one-in one-out filters");
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  g_type_class_adjust_private_offset(g_class, &PmfBaseTransform_private_offset);
  GObjectClass *gobject_class = G_OBJECT_CLASS(g_class);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_QOS,
      g_param_spec_boolean("qos", "QoS", "Handle Quality-of-Service events", FALSE,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;

  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_CLASS(g_class);
  klass->event = default_event;
  klass->src_event = default_src_event;
  klass->accept_caps = bt::default_accept_caps;
  klass->query = default_query;
}

// A pad of the element from the class's template |name|, with the functions both pads have.
PmfPad *make_pad(PmfBaseTransform *trans, PmfElementClass *element_class, const gchar *name) {
  PmfPad *pad = pmf::detail::add_templated_pad(PMF_ELEMENT(trans), element_class, name);
  if (pad) {
    pmf_pad_set_getcaps_function(pad, bt::getcaps);
    pmf_pad_set_acceptcaps_function(pad, bt::acceptcaps);
    pmf_pad_set_query_function(pad, pad_query);
  }
  return pad;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(instance);
  // |g_class| is the class of the instance being made, whose templates name the pads.
  PmfBaseTransformClass *klass = PMF_BASE_TRANSFORM_CLASS(g_class);
  trans->priv = pmf_base_transform_private_new(trans);
  pmf_segment_init(&trans->segment, PMF_FORMAT_UNDEFINED);
  // A subclass without transform functions only looks at buffers; one with only an
  // in-place function works in place.
  trans->priv->passthrough = !klass->transform && !klass->transform_ip;
  trans->priv->always_in_place = klass->transform_ip && !klass->transform;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  trans->sinkpad = make_pad(trans, element_class, PMF_BASE_TRANSFORM_SINK_NAME);
  trans->srcpad = make_pad(trans, element_class, PMF_BASE_TRANSFORM_SRC_NAME);
  if (!trans->sinkpad || !trans->srcpad)
    return;
  pmf_pad_set_setcaps_function(trans->sinkpad, bt::sink_setcaps);
  pmf_pad_set_chain_function(trans->sinkpad, bt::chain);
  pmf_pad_set_bufferalloc_function(trans->sinkpad, bt::buffer_alloc);
  pmf_pad_set_event_function(trans->sinkpad, sink_event);
  pmf_pad_set_event_function(trans->srcpad, src_event);
}

}  // namespace

namespace pmf::base::transform {

void reset_qos(PmfBaseTransform *trans) {
  pmf::MutexGuard guard(pmf::object_lock(trans));
  PmfBaseTransformPrivate::Locked &qos = priv_of(trans)->locked.get(trans);
  qos.proportion = 1.0;
  qos.earliest_time = PMF_CLOCK_TIME_NONE;
}

}  // namespace pmf::base::transform

// Registered by hand: the instance init needs the class of the instance being made.
GType pmf_base_transform_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfBaseTransform", sizeof(PmfBaseTransformClass), class_init,
      sizeof(PmfBaseTransform), instance_init, &PmfBaseTransform_private_offset,
      sizeof(PmfBaseTransformPrivate));
}

namespace {

using ModeFlag = std::atomic<bool> PmfBaseTransformPrivate::*;

// A mode flag; no lock needed.
gboolean read_flag(PmfBaseTransform *trans, ModeFlag flag) {
  return (priv_of(trans)->*flag).load(std::memory_order_acquire);
}

// Sets a mode flag under the object lock, unless the subclass lacks what the mode needs.
void write_flag(PmfBaseTransform *trans, ModeFlag flag, gboolean value, bool allowed,
                const char *name) {
  PMF_OBJECT_LOCK(trans);
  if (allowed)
    (priv_of(trans)->*flag).store(value, std::memory_order_release);
  PMF_OBJECT_UNLOCK(trans);
  PMF_DEBUG_OBJECT(trans, "%s %s%s", name, value ? "on" : "off", allowed ? "" : " refused");
}

}  // namespace

void pmf_base_transform_set_passthrough(PmfBaseTransform *trans, gboolean passthrough) {
  g_return_if_fail(PMF_IS_BASE_TRANSFORM(trans));
  PmfBaseTransformClass *klass = class_of(trans);
  // Without a transform function there is nothing to do but pass buffers through.
  write_flag(trans, &PmfBaseTransformPrivate::passthrough, passthrough,
             passthrough || klass->transform || klass->transform_ip, "passthrough");
}

gboolean pmf_base_transform_is_passthrough(PmfBaseTransform *trans) {
  g_return_val_if_fail(PMF_IS_BASE_TRANSFORM(trans), FALSE);
  return read_flag(trans, &PmfBaseTransformPrivate::passthrough);
}

void pmf_base_transform_set_in_place(PmfBaseTransform *trans, gboolean in_place) {
  g_return_if_fail(PMF_IS_BASE_TRANSFORM(trans));
  PmfBaseTransformClass *klass = class_of(trans);
  // Only switch to a mode whose function the subclass has.
  write_flag(trans, &PmfBaseTransformPrivate::always_in_place, in_place,
             in_place ? klass->transform_ip != nullptr : klass->transform != nullptr, "in place");
}

gboolean pmf_base_transform_is_in_place(PmfBaseTransform *trans) {
  g_return_val_if_fail(PMF_IS_BASE_TRANSFORM(trans), FALSE);
  return read_flag(trans, &PmfBaseTransformPrivate::always_in_place);
}

void pmf_base_transform_set_qos_enabled(PmfBaseTransform *trans, gboolean enabled) {
  g_return_if_fail(PMF_IS_BASE_TRANSFORM(trans));
  write_flag(trans, &PmfBaseTransformPrivate::qos_enabled, enabled, true, "QoS");
}

gboolean pmf_base_transform_is_qos_enabled(PmfBaseTransform *trans) {
  g_return_val_if_fail(PMF_IS_BASE_TRANSFORM(trans), FALSE);
  return read_flag(trans, &PmfBaseTransformPrivate::qos_enabled);
}

void pmf_base_transform_update_qos(PmfBaseTransform *trans, gdouble proportion,
                                   PmfClockTimeDiff diff, PmfClockTime timestamp) {
  g_return_if_fail(PMF_IS_BASE_TRANSFORM(trans));
  PmfClockTime earliest = PMF_CLOCK_TIME_NONE;
  if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    // A report of being early (negative diff) may not reach before the stream's start.
    const gint64 late = static_cast<gint64>(timestamp) + diff;
    earliest = late > 0 ? static_cast<PmfClockTime>(late) : 0;
  }
  {
    pmf::MutexGuard guard(pmf::object_lock(trans));
    PmfBaseTransformPrivate::Locked &qos = priv_of(trans)->locked.get(trans);
    qos.proportion = proportion;
    qos.earliest_time = earliest;
  }
  PMF_LOG_OBJECT(trans, "QoS: proportion %g, earliest %" G_GUINT64_FORMAT, proportion, earliest);
}

void pmf_base_transform_set_gap_aware(PmfBaseTransform *trans, gboolean gap_aware) {
  g_return_if_fail(PMF_IS_BASE_TRANSFORM(trans));
  write_flag(trans, &PmfBaseTransformPrivate::gap_aware, gap_aware, true, "gap awareness");
}
