// Events: the event types with their names and flags, the mini-object type with its copy and
// finalisation, and what every event has (structure, sequence number, custom events).

#include <pmf/pmfevent.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfevent_private.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfminiobjectsubtype_private.h>
#include <pmf/pmfutils.h>

#include <algorithm>
#include <array>

namespace {

// The array holds 18 types plus the zeroed entry that ends a GEnumValue table for GLib, so its
// size must grow with each type added. That last entry has value 0, the same as PMF_EVENT_UNKNOWN,
// so searches have to stop before it.
constexpr std::array<GEnumValue, 19> kEventTypeValues{{
    {PMF_EVENT_UNKNOWN, "PMF_EVENT_UNKNOWN", "unknown"},
    {PMF_EVENT_FLUSH_START, "PMF_EVENT_FLUSH_START", "flush-start"},
    {PMF_EVENT_FLUSH_STOP, "PMF_EVENT_FLUSH_STOP", "flush-stop"},
    {PMF_EVENT_EOS, "PMF_EVENT_EOS", "eos"},
    {PMF_EVENT_NEWSEGMENT, "PMF_EVENT_NEWSEGMENT", "newsegment"},
    {PMF_EVENT_TAG, "PMF_EVENT_TAG", "tag"},
    {PMF_EVENT_BUFFERSIZE, "PMF_EVENT_BUFFERSIZE", "buffersize"},
    {PMF_EVENT_SINK_MESSAGE, "PMF_EVENT_SINK_MESSAGE", "sink-message"},
    {PMF_EVENT_QOS, "PMF_EVENT_QOS", "qos"},
    {PMF_EVENT_SEEK, "PMF_EVENT_SEEK", "seek"},
    {PMF_EVENT_NAVIGATION, "PMF_EVENT_NAVIGATION", "navigation"},
    {PMF_EVENT_LATENCY, "PMF_EVENT_LATENCY", "latency"},
    {PMF_EVENT_STEP, "PMF_EVENT_STEP", "step"},
    {PMF_EVENT_CUSTOM_UPSTREAM, "PMF_EVENT_CUSTOM_UPSTREAM", "custom-upstream"},
    {PMF_EVENT_CUSTOM_DOWNSTREAM, "PMF_EVENT_CUSTOM_DOWNSTREAM", "custom-downstream"},
    {PMF_EVENT_CUSTOM_DOWNSTREAM_OOB, "PMF_EVENT_CUSTOM_DOWNSTREAM_OOB", "custom-downstream-oob"},
    {PMF_EVENT_CUSTOM_BOTH, "PMF_EVENT_CUSTOM_BOTH", "custom-both"},
    {PMF_EVENT_CUSTOM_BOTH_OOB, "PMF_EVENT_CUSTOM_BOTH_OOB", "custom-both-oob"},
    {0, nullptr, nullptr},
}};

constexpr GFlagsValue kEventTypeFlagsValues[] = {
    {PMF_EVENT_TYPE_UPSTREAM, "PMF_EVENT_TYPE_UPSTREAM", "upstream"},
    {PMF_EVENT_TYPE_DOWNSTREAM, "PMF_EVENT_TYPE_DOWNSTREAM", "downstream"},
    {PMF_EVENT_TYPE_SERIALIZED, "PMF_EVENT_TYPE_SERIALIZED", "serialized"},
    {0, nullptr, nullptr},
};

// These five share number 32 and differ just in their flag bits: 32 << 4 is 512, giving 513 for
// upstream, 518 for downstream, 514 for its out-of-band form, 519 for both and 515 for both
// out-of-band. They must therefore be compared as whole values, not by number.
constexpr PmfEventType kCustomTypes[] = {
    PMF_EVENT_CUSTOM_UPSTREAM, PMF_EVENT_CUSTOM_DOWNSTREAM, PMF_EVENT_CUSTOM_DOWNSTREAM_OOB,
    PMF_EVENT_CUSTOM_BOTH,     PMF_EVENT_CUSTOM_BOTH_OOB,
};

// Compares the whole value, flags included: PMF_EVENT_EOS is (5 << 4) | 6 = 86, so 80 finds
// nothing. A type outside the table gives nullptr, while PMF_EVENT_UNKNOWN has an entry of its
// own.
const GEnumValue *event_type_entry(PmfEventType type) {
  auto known = std::find_if(kEventTypeValues.begin(), kEventTypeValues.end() - 1,
                            [type](const GEnumValue &v) { return v.value == type; });
  return known == kEventTypeValues.end() - 1 ? nullptr : &*known;
}

// Handed to the registration by address through kEventSubtype; event_finalize chains up through
// it.
PmfMiniObjectClass *parent_class = nullptr;

// The structure is duplicated first because new_event refuses one that already belongs to another
// event.
PmfMiniObject *event_copy(const PmfMiniObject *mini_object) noexcept {
  const PmfEvent *event = PMF_EVENT_CAST(mini_object);
  PmfStructure *structure = event->structure ? pmf_structure_copy(event->structure) : nullptr;
  PmfEvent *copy = pmf::detail::new_event(event->type, structure);
  copy->timestamp = event->timestamp;
  // new_event has drawn a fresh number; the original's replaces it, so that a copy still counts as
  // part of the same group of events.
  copy->seqnum = event->seqnum;
  // event_finalize drops a reference for each event that has a source, so the copy needs one of
  // its own.
  if (event->src)
    copy->src = PMF_OBJECT_CAST(pmf_object_ref(event->src));
  return PMF_MINI_OBJECT_CAST(copy);
}

// Releases what the event itself holds, then chains up. The parent's finalize comes last because
// the fields are still read and cleared before it.
void event_finalize(PmfMiniObject *mini_object) noexcept {
  PmfEvent *event = PMF_EVENT_CAST(mini_object);
  if (event->src) {
    pmf_object_unref(event->src);
    event->src = nullptr;
  }
  pmf::detail::release_structure(&event->structure);
  parent_class->finalize(mini_object);
}

constexpr pmf::detail::MiniObjectSubtype kEventSubtype = {
    "PmfEvent", sizeof(PmfEventClass), sizeof(PmfEvent), event_copy, event_finalize, &parent_class,
};

// The debug log's text form of events ("%P").
gchar *print_event(gconstpointer ptr) noexcept {
  // event_to_string reads PmfEvent fields without a check of its own, so a pointer to something
  // else has to be turned away here.
  if (!pmf::detail::ptr_is_instance_of(ptr, PMF_TYPE_EVENT))
    return nullptr;
  return pmf::detail::event_to_string(static_cast<const PmfEvent *>(ptr));
}

}  // namespace

namespace pmf::detail {

PmfEvent *new_event(PmfEventType type, PmfStructure *structure) {
  // Tested before the event is created, so a refusal leaves nothing to undo and the structure
  // untouched. A null structure passes, as the flush and end-of-stream events rely on.
  g_return_val_if_fail(structure_is_unowned(structure), nullptr);
  auto *event = PMF_EVENT_CAST(pmf_mini_object_new(PMF_TYPE_EVENT));
  event->type = type;
  event->timestamp = PMF_CLOCK_TIME_NONE;
  event->src = nullptr;
  event->seqnum = pmf_util_seqnum_next();
  event->structure = structure;
  // Ties the structure to this event; from here on the check above refuses it for a second one.
  adopt_structure(PMF_MINI_OBJECT_CAST(event), structure);
  return event;
}

// An end-of-stream event without a source reads "eos event from (NULL), seqnum 7: (no structure)".
// The two temporary strings are freed on return; the result is the caller's.
gchar *event_to_string(const PmfEvent *event) {
  pmf::GCharPtr src(event->src ? pmf_object_get_path_string(event->src) : nullptr);
  pmf::GCharPtr fields(event->structure ? pmf_structure_to_string(event->structure) : nullptr);
  return g_strdup_printf("%s event from %s, seqnum %u: %s", pmf_event_type_get_name(event->type),
                         src ? src.get() : "(NULL)", event->seqnum,
                         fields ? fields.get() : "(no structure)");
}

// Taking a class reference forces the type to be registered and its class set up now instead of at
// first use; the reference itself is not needed afterwards.
void init_events() {
  g_type_class_unref(g_type_class_ref(PMF_TYPE_EVENT));
  g_type_class_unref(g_type_class_ref(PMF_TYPE_EVENT_TYPE));
  g_type_class_unref(g_type_class_ref(PMF_TYPE_EVENT_TYPE_FLAGS));
  register_ptr_printer(print_event);
}

}  // namespace pmf::detail

GType pmf_event_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfEventType", kEventTypeValues);
}

GType pmf_event_type_flags_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfEventTypeFlags", kEventTypeFlagsValues);
}

const gchar *pmf_event_type_get_name(PmfEventType type) {
  const GEnumValue *entry = event_type_entry(type);
  return entry ? entry->value_nick : "unknown";
}

// Unlike the name, the quark tells PMF_EVENT_UNKNOWN (quark of "unknown") from an unlisted type
// (0). The nick is a literal, so GLib can keep the pointer without copying.
GQuark pmf_event_type_to_quark(PmfEventType type) {
  const GEnumValue *entry = event_type_entry(type);
  return entry ? g_quark_from_static_string(entry->value_nick) : 0;
}

// The mask is (1 << 4) - 1 = 15: for PMF_EVENT_EOS, 86 & 15 = 6, downstream and serialized. No
// table lookup is involved, so unlisted types work too.
PmfEventTypeFlags pmf_event_type_get_flags(PmfEventType type) {
  return static_cast<PmfEventTypeFlags>(type & ((1 << PMF_EVENT_TYPE_SHIFT) - 1));
}

GType _pmf_event_type = 0;

GType pmf_event_get_type(void) {
  // The static initialiser runs once even with several threads calling, and the same assignment
  // fills _pmf_event_type, the variable PMF_TYPE_EVENT reads.
  static const GType type = _pmf_event_type =
      pmf::detail::register_mini_object_subtype(kEventSubtype);
  return type;
}

const PmfStructure *pmf_event_get_structure(PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_EVENT(event), nullptr);
  return event->structure;
}

// An event without a structure matches no name.
gboolean pmf_event_has_name(PmfEvent *event, const gchar *name) {
  g_return_val_if_fail(PMF_IS_EVENT(event), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  return event->structure && pmf_structure_has_name(event->structure, name);
}

guint32 pmf_event_get_seqnum(PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_EVENT(event), 0);
  return event->seqnum;
}

// Written in place, so all holders of a reference to this event see the new number.
void pmf_event_set_seqnum(PmfEvent *event, guint32 seqnum) {
  g_return_if_fail(PMF_IS_EVENT(event));
  event->seqnum = seqnum;
}

// A refused type returns before new_event is reached, so the structure stays with the caller.
PmfEvent *pmf_event_new_custom(PmfEventType type, PmfStructure *structure) {
  g_return_val_if_fail(
      std::find(std::begin(kCustomTypes), std::end(kCustomTypes), type) != std::end(kCustomTypes),
      nullptr);
  return pmf::detail::new_event(type, structure);
}
