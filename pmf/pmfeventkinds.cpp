// The framework's own kinds of event: how each is built and read back.

#include <pmf/pmfevent.h>

#include <pmf/pmfevent_private.h>
#include <pmf/pmfstructurefield_private.h>

namespace {

using pmf::detail::get_enum;
using pmf::detail::get_flags;
using pmf::detail::new_event;
using pmf::detail::read_field;

// Structure and field names of the events that carry values.
struct EventQuarks {
  // Names of the structures themselves, passed as the first argument of pmf_structure_id_new. The
  // quarks keep pointers to these literals instead of copies.
  GQuark newsegment = g_quark_from_static_string("PmfEventNewsegment");
  GQuark buffer_size = g_quark_from_static_string("PmfEventBufferSize");
  GQuark qos = g_quark_from_static_string("PmfEventQOS");
  GQuark seek = g_quark_from_static_string("PmfEventSeek");
  // Named apart from the latency field quark below, which names the value inside this structure.
  GQuark latency_event = g_quark_from_static_string("PmfEventLatency");
  GQuark step = g_quark_from_static_string("PmfEventStep");
  GQuark sink_message = g_quark_from_static_string("PmfEventSinkMessage");

  // Field names, shared between kinds: format, for one, serves segment, buffer size, seek and step
  // events. Constructor and parser must use the same quark, since fields are found by name.
  GQuark update = g_quark_from_static_string("update");
  GQuark rate = g_quark_from_static_string("rate");
  GQuark applied_rate = g_quark_from_static_string("applied-rate");
  GQuark format = g_quark_from_static_string("format");
  GQuark start = g_quark_from_static_string("start");
  GQuark stop = g_quark_from_static_string("stop");
  GQuark position = g_quark_from_static_string("position");
  GQuark minsize = g_quark_from_static_string("minsize");
  GQuark maxsize = g_quark_from_static_string("maxsize");
  GQuark async = g_quark_from_static_string("async");
  GQuark proportion = g_quark_from_static_string("proportion");
  GQuark diff = g_quark_from_static_string("diff");
  GQuark timestamp = g_quark_from_static_string("timestamp");
  GQuark flags = g_quark_from_static_string("flags");
  GQuark start_type = g_quark_from_static_string("start-type");
  GQuark stop_type = g_quark_from_static_string("stop-type");
  GQuark latency = g_quark_from_static_string("latency");
  GQuark amount = g_quark_from_static_string("amount");
  GQuark flush = g_quark_from_static_string("flush");
  GQuark intermediate = g_quark_from_static_string("intermediate");
  GQuark message = g_quark_from_static_string("message");
};

// Built on the first call, once even if threads race for it; later calls just return the same
// object.
const EventQuarks &quarks() {
  static const EventQuarks quarks;
  return quarks;
}

// Whether |event| is an event of |type|: the parsers' precondition.
bool is_event_of(PmfEvent *event, PmfEventType type) {
  // The instance check comes first so that a null or foreign pointer is rejected before its type
  // field is read. The type is compared whole, flags included.
  return PMF_IS_EVENT(event) && PMF_EVENT_TYPE(event) == type;
}

}  // namespace

// Its type value is (1 << 4) | 3 = 19, without the serialized bit, which lets it overtake queued
// data.
PmfEvent *pmf_event_new_flush_start(void) {
  return new_event(PMF_EVENT_FLUSH_START, nullptr);
}

// Its type value is (2 << 4) | 7 = 39: the serialized bit keeps it in its place among the data,
// unlike flush-start.
PmfEvent *pmf_event_new_flush_stop(void) {
  return new_event(PMF_EVENT_FLUSH_STOP, nullptr);
}

PmfEvent *pmf_event_new_eos(void) {
  return new_event(PMF_EVENT_EOS, nullptr);
}

// An applied rate of 1.0 says that the data has not been sped up or slowed down beforehand.
PmfEvent *pmf_event_new_new_segment(gboolean update, gdouble rate, PmfFormat format, gint64 start,
                                    gint64 stop, gint64 position) {
  return pmf_event_new_new_segment_full(update, rate, 1.0, format, start, stop, position);
}

PmfEvent *pmf_event_new_new_segment_full(gboolean update, gdouble rate, gdouble applied_rate,
                                         PmfFormat format, gint64 start, gint64 stop,
                                         gint64 position) {
  g_return_val_if_fail(rate != 0.0, nullptr);
  g_return_val_if_fail(applied_rate != 0.0, nullptr);
  // The value -1 stands for "unknown" in stop alone; a segment must have a known start.
  g_return_val_if_fail(start != -1, nullptr);
  // An open end needs its own case, because -1 is below a start of 0 and would fail the
  // comparison. Start 5 with stop 5 passes as an empty range; start 10 with stop 5 is refused.
  g_return_val_if_fail(stop == -1 || start <= stop, nullptr);
  const EventQuarks &q = quarks();
  // The arguments are triples of field quark, GType and value, closed by a 0 quark. They pass
  // through varargs, so nothing converts them: each value must already have the C type its GType
  // expects, such as gint64 for G_TYPE_INT64.
  return new_event(
      PMF_EVENT_NEWSEGMENT,
      pmf_structure_id_new(q.newsegment, q.update, G_TYPE_BOOLEAN, update, q.rate, G_TYPE_DOUBLE,
                           rate, q.applied_rate, G_TYPE_DOUBLE, applied_rate, q.format,
                           PMF_TYPE_FORMAT, format, q.start, G_TYPE_INT64, start, q.stop,
                           G_TYPE_INT64, stop, q.position, G_TYPE_INT64, position, 0));
}

// Leaves out the applied rate, so a caller that has to know about it must use the full form.
void pmf_event_parse_new_segment(PmfEvent *event, gboolean *update, gdouble *rate,
                                 PmfFormat *format, gint64 *start, gint64 *stop, gint64 *position) {
  pmf_event_parse_new_segment_full(event, update, rate, nullptr, format, start, stop, position);
}

void pmf_event_parse_new_segment_full(PmfEvent *event, gboolean *update, gdouble *rate,
                                      gdouble *applied_rate, PmfFormat *format, gint64 *start,
                                      gint64 *stop, gint64 *position) {
  // A wrong event returns here with the outputs unwritten, so callers can't count on them being
  // set. The other parsers behave the same way.
  g_return_if_fail(is_event_of(event, PMF_EVENT_NEWSEGMENT));
  const EventQuarks &q = quarks();
  const PmfStructure *s = event->structure;
  // Each getter has to match the GType the constructor stored: GLib's value getters complain and
  // return 0 for a value of another type.
  read_field(s, q.update, update, g_value_get_boolean);
  read_field(s, q.rate, rate, g_value_get_double);
  read_field(s, q.applied_rate, applied_rate, g_value_get_double);
  read_field(s, q.format, format, get_enum<PmfFormat>);
  read_field(s, q.start, start, g_value_get_int64);
  read_field(s, q.stop, stop, g_value_get_int64);
  read_field(s, q.position, position, g_value_get_int64);
}

// The list needs no wrapping structure because it is passed on as the event's structure itself. If
// it already belongs to something else, new_event returns nullptr and the caller keeps it.
PmfEvent *pmf_event_new_tag(PmfTagList *taglist) {
  g_return_val_if_fail(taglist != nullptr, nullptr);
  return new_event(PMF_EVENT_TAG, taglist);
}

void pmf_event_parse_tag(PmfEvent *event, PmfTagList **taglist) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_TAG));
  // No field lookup here: the whole structure is the list. The pointer goes stale with the event,
  // so a caller that keeps the tags longer must copy them.
  if (taglist)
    *taglist = event->structure;
}

PmfEvent *pmf_event_new_sink_message(PmfMessage *msg) {
  // Also turns away a null message, so the event always has one to hand out.
  g_return_val_if_fail(PMF_IS_MESSAGE(msg), nullptr);
  const EventQuarks &q = quarks();
  return new_event(PMF_EVENT_SINK_MESSAGE,
                   pmf_structure_id_new(q.sink_message, q.message, PMF_TYPE_MESSAGE, msg, 0));
}

void pmf_event_parse_sink_message(PmfEvent *event, PmfMessage **msg) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_SINK_MESSAGE));
  // Duplicating the value takes a reference for the caller, who must release it; in return the
  // message may outlive the event.
  read_field(event->structure, quarks().message, msg, [](const GValue *value) {
    return PMF_MESSAGE_CAST(pmf_value_dup_mini_object(value));
  });
}

// Sizes are stored as given, in units of the format, and come back unchanged from the parser.
PmfEvent *pmf_event_new_buffer_size(PmfFormat format, gint64 minsize, gint64 maxsize,
                                    gboolean async) {
  const EventQuarks &q = quarks();
  return new_event(PMF_EVENT_BUFFERSIZE,
                   pmf_structure_id_new(q.buffer_size, q.format, PMF_TYPE_FORMAT, format, q.minsize,
                                        G_TYPE_INT64, minsize, q.maxsize, G_TYPE_INT64, maxsize,
                                        q.async, G_TYPE_BOOLEAN, async, 0));
}

void pmf_event_parse_buffer_size(PmfEvent *event, PmfFormat *format, gint64 *minsize,
                                 gint64 *maxsize, gboolean *async) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_BUFFERSIZE));
  const EventQuarks &q = quarks();
  const PmfStructure *s = event->structure;
  read_field(s, q.format, format, get_enum<PmfFormat>);
  read_field(s, q.minsize, minsize, g_value_get_int64);
  read_field(s, q.maxsize, maxsize, g_value_get_int64);
  read_field(s, q.async, async, g_value_get_boolean);
}

// With timestamp 100, a diff of -30 passes, as 30 <= 100 puts the buffer at 70, while -150 is
// refused. Late buffers need no bound, and without a timestamp there is no position to test
// against.
PmfEvent *pmf_event_new_qos(gdouble proportion, PmfClockTimeDiff diff, PmfClockTime timestamp) {
  // Early by more than the timestamp would put the buffer before time 0.
  g_return_val_if_fail(diff >= 0 || timestamp == PMF_CLOCK_TIME_NONE ||
                           static_cast<PmfClockTime>(-diff) <= timestamp,
                       nullptr);
  const EventQuarks &q = quarks();
  // The difference is stored signed because early buffers make it negative; the timestamp is
  // unsigned.
  return new_event(PMF_EVENT_QOS, pmf_structure_id_new(q.qos, q.proportion, G_TYPE_DOUBLE,
                                                       proportion, q.diff, G_TYPE_INT64, diff,
                                                       q.timestamp, G_TYPE_UINT64, timestamp, 0));
}

void pmf_event_parse_qos(PmfEvent *event, gdouble *proportion, PmfClockTimeDiff *diff,
                         PmfClockTime *timestamp) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_QOS));
  const EventQuarks &q = quarks();
  const PmfStructure *s = event->structure;
  read_field(s, q.proportion, proportion, g_value_get_double);
  // Negative for an early buffer, positive for a late one.
  read_field(s, q.diff, diff, g_value_get_int64);
  read_field(s, q.timestamp, timestamp, g_value_get_uint64);
}

PmfEvent *pmf_event_new_seek(gdouble rate, PmfFormat format, PmfSeekFlags flags,
                             PmfSeekType start_type, gint64 start, PmfSeekType stop_type,
                             gint64 stop) {
  // Zero is refused, but a negative rate is accepted. Start and stop are not compared as they are
  // for a segment, because what each means depends on its seek type.
  g_return_val_if_fail(rate != 0.0, nullptr);
  const EventQuarks &q = quarks();
  return new_event(
      PMF_EVENT_SEEK,
      pmf_structure_id_new(q.seek, q.rate, G_TYPE_DOUBLE, rate, q.format, PMF_TYPE_FORMAT, format,
                           q.flags, PMF_TYPE_SEEK_FLAGS, flags, q.start_type, PMF_TYPE_SEEK_TYPE,
                           start_type, q.start, G_TYPE_INT64, start, q.stop_type,
                           PMF_TYPE_SEEK_TYPE, stop_type, q.stop, G_TYPE_INT64, stop, 0));
}

void pmf_event_parse_seek(PmfEvent *event, gdouble *rate, PmfFormat *format, PmfSeekFlags *flags,
                          PmfSeekType *start_type, gint64 *start, PmfSeekType *stop_type,
                          gint64 *stop) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_SEEK));
  const EventQuarks &q = quarks();
  const PmfStructure *s = event->structure;
  read_field(s, q.rate, rate, g_value_get_double);
  read_field(s, q.format, format, get_enum<PmfFormat>);
  // The field was stored with a flags type, which GLib reads with a different accessor than an
  // enum; hence get_flags here and get_enum for the format and seek types.
  read_field(s, q.flags, flags, get_flags<PmfSeekFlags>);
  read_field(s, q.start_type, start_type, get_enum<PmfSeekType>);
  read_field(s, q.start, start, g_value_get_int64);
  read_field(s, q.stop_type, stop_type, get_enum<PmfSeekType>);
  read_field(s, q.stop, stop, g_value_get_int64);
}

// The caller picks the structure's name and fields, so there is no parser for this kind: readers
// go through pmf_event_get_structure. new_event would accept a null structure, but a navigation
// event without one would say nothing.
PmfEvent *pmf_event_new_navigation(PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  return new_event(PMF_EVENT_NAVIGATION, structure);
}

PmfEvent *pmf_event_new_latency(PmfClockTime latency) {
  const EventQuarks &q = quarks();
  // The first quark names the structure, the second its single field.
  return new_event(PMF_EVENT_LATENCY,
                   pmf_structure_id_new(q.latency_event, q.latency, G_TYPE_UINT64, latency, 0));
}

void pmf_event_parse_latency(PmfEvent *event, PmfClockTime *latency) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_LATENCY));
  read_field(event->structure, quarks().latency, latency, g_value_get_uint64);
}

PmfEvent *pmf_event_new_step(PmfFormat format, guint64 amount, gdouble rate, gboolean flush,
                             gboolean intermediate) {
  // Stricter than a seek: -1.0 is fine there but refused here, so a step can't ask for reverse
  // playback. A NaN fails this comparison as well.
  g_return_val_if_fail(rate > 0.0, nullptr);
  const EventQuarks &q = quarks();
  // The amount is unsigned and goes in as G_TYPE_UINT64; the parser has to read it back with the
  // matching getter.
  return new_event(
      PMF_EVENT_STEP,
      pmf_structure_id_new(q.step, q.format, PMF_TYPE_FORMAT, format, q.amount, G_TYPE_UINT64,
                           amount, q.rate, G_TYPE_DOUBLE, rate, q.flush, G_TYPE_BOOLEAN, flush,
                           q.intermediate, G_TYPE_BOOLEAN, intermediate, 0));
}

void pmf_event_parse_step(PmfEvent *event, PmfFormat *format, guint64 *amount, gdouble *rate,
                          gboolean *flush, gboolean *intermediate) {
  g_return_if_fail(is_event_of(event, PMF_EVENT_STEP));
  const EventQuarks &q = quarks();
  const PmfStructure *s = event->structure;
  // The amount means nothing without this format, so a caller that asks for one should ask for
  // both.
  read_field(s, q.format, format, get_enum<PmfFormat>);
  read_field(s, q.amount, amount, g_value_get_uint64);
  read_field(s, q.rate, rate, g_value_get_double);
  read_field(s, q.flush, flush, g_value_get_boolean);
  read_field(s, q.intermediate, intermediate, g_value_get_boolean);
}
