// Constructors and parsers of the standard message kinds: the name of each kind's structure,
// its fields, and the checks that refuse a message of another kind.

#include <pmf/pmfmessage.h>

#include <initializer_list>
#include <type_traits>

namespace {

// Names of the kinds' structures and of their fields.
struct Quarks {
  // The quark keeps a pointer to the string rather than a copy, so every name here has to be a
  // literal that lives as long as the process. The first group holds structure names, the second
  // holds field names.
  GQuark error = g_quark_from_static_string("PmfMessageError");
  GQuark warning = g_quark_from_static_string("PmfMessageWarning");
  GQuark info = g_quark_from_static_string("PmfMessageInfo");
  GQuark buffering = g_quark_from_static_string("PmfMessageBuffering");
  GQuark state = g_quark_from_static_string("PmfMessageState");
  GQuark request_state = g_quark_from_static_string("PmfMessageRequestState");
  GQuark clock_provide = g_quark_from_static_string("PmfMessageClockProvide");
  GQuark clock_lost = g_quark_from_static_string("PmfMessageClockLost");
  GQuark new_clock = g_quark_from_static_string("PmfMessageNewClock");
  GQuark segment_start = g_quark_from_static_string("PmfMessageSegmentStart");
  GQuark segment_done = g_quark_from_static_string("PmfMessageSegmentDone");
  // The suffix keeps this structure name apart from the duration field further down, which is a
  // separate quark.
  GQuark duration_msg = g_quark_from_static_string("PmfMessageDuration");
  GQuark async_start = g_quark_from_static_string("PmfMessageAsyncStart");
  GQuark structure_change = g_quark_from_static_string("PmfMessageStructureChange");
  GQuark stream_status = g_quark_from_static_string("PmfMessageStreamStatus");
  GQuark step_start = g_quark_from_static_string("PmfMessageStepStart");
  GQuark step_done = g_quark_from_static_string("PmfMessageStepDone");
  GQuark qos = g_quark_from_static_string("PmfMessageQOS");

  // This is the field that holds the GError; the member called error above is the name of the
  // whole error structure. Mixing them up compiles, as both are plain GQuark numbers.
  GQuark gerror = g_quark_from_static_string("gerror");
  GQuark debug = g_quark_from_static_string("debug");
  GQuark source_pad = g_quark_from_static_string("source-pad");
  GQuark buffer_percent = g_quark_from_static_string("buffer-percent");
  GQuark buffering_mode = g_quark_from_static_string("buffering-mode");
  GQuark avg_in_rate = g_quark_from_static_string("avg-in-rate");
  GQuark avg_out_rate = g_quark_from_static_string("avg-out-rate");
  GQuark buffering_left = g_quark_from_static_string("buffering-left");
  GQuark old_state = g_quark_from_static_string("old-state");
  GQuark new_state = g_quark_from_static_string("new-state");
  GQuark pending_state = g_quark_from_static_string("pending-state");
  GQuark clock = g_quark_from_static_string("clock");
  GQuark ready = g_quark_from_static_string("ready");
  GQuark format = g_quark_from_static_string("format");
  GQuark position = g_quark_from_static_string("position");
  // The same field name serves several kinds with different value types: the duration message
  // stores it as a signed 64-bit integer, while step-done and QOS store it unsigned. The parser of
  // each kind must therefore take the matching pointer type.
  GQuark duration = g_quark_from_static_string("duration");
  GQuark new_base_time = g_quark_from_static_string("new-base-time");
  GQuark type = g_quark_from_static_string("type");
  GQuark owner = g_quark_from_static_string("owner");
  GQuark busy = g_quark_from_static_string("busy");
  GQuark object = g_quark_from_static_string("object");
  GQuark active = g_quark_from_static_string("active");
  GQuark amount = g_quark_from_static_string("amount");
  GQuark rate = g_quark_from_static_string("rate");
  GQuark flush = g_quark_from_static_string("flush");
  GQuark intermediate = g_quark_from_static_string("intermediate");
  GQuark eos = g_quark_from_static_string("eos");
  GQuark live = g_quark_from_static_string("live");
  GQuark running_time = g_quark_from_static_string("running-time");
  GQuark stream_time = g_quark_from_static_string("stream-time");
  GQuark timestamp = g_quark_from_static_string("timestamp");
  GQuark jitter = g_quark_from_static_string("jitter");
  GQuark proportion = g_quark_from_static_string("proportion");
  GQuark quality = g_quark_from_static_string("quality");
  GQuark processed = g_quark_from_static_string("processed");
  GQuark dropped = g_quark_from_static_string("dropped");
};

// The table is built on the first call, and the language makes that initialisation happen once
// even when threads race for it. Afterwards it is const, so readers need no lock.
const Quarks &q() {
  static const Quarks quarks;
  return quarks;
}

// Stores |value| in |dest| when it holds |type|; FALSE otherwise.
template <typename T, auto Get>
bool store(const GValue *value, GType type, gpointer dest) {
  // The test also accepts types derived from the requested one, which is how an object of a
  // subclass passes for G_TYPE_OBJECT. It looks at the type of the value, not its content, so a
  // NULL string or object still counts as held.
  if (!G_VALUE_HOLDS(value, type))
    return false;
  *static_cast<T *>(dest) = Get(value);
  return true;
}

// Integers, booleans and enumerations all land in an int.
bool store_int(const GValue *value, GType, gpointer dest) {
  // The requested type is ignored here; the value's own type picks the getter. This works because
  // gboolean is a gint and the enum constructor of Out asserts that enumerations have the same
  // size.
  auto *out = static_cast<gint *>(dest);
  if (G_VALUE_HOLDS_INT(value))
    *out = g_value_get_int(value);
  else if (G_VALUE_HOLDS_BOOLEAN(value))
    *out = g_value_get_boolean(value);
  else if (G_VALUE_HOLDS_ENUM(value))
    *out = g_value_get_enum(value);
  else
    return false;
  return true;
}

// Gives the untyped result of g_value_dup_boxed the pointer type that store() assigns. The copy
// belongs to whoever receives it, and a NULL error stays NULL.
GError *dup_error(const GValue *value) {
  return static_cast<GError *>(g_value_dup_boxed(value));
}

// One field a parser reads into a caller's variable; a NULL destination skips the field.
// Strings and errors are copies, objects are given without a reference.
class Out {
 public:
  // Also chosen for gboolean destinations, since gboolean is a typedef of gint. G_TYPE_INT is only
  // nominal in that case: store_int() finds the boolean by itself.
  Out(GQuark field, gint *dest) : Out(field, G_TYPE_INT, store_int, dest) {}
  template <typename E>
  requires std::is_enum_v<E> Out(GQuark field, E *dest) : Out(field, G_TYPE_ENUM, store_int, dest) {
    // store_int() writes through a gint pointer, so an enumeration of another width would be
    // partly written or overrun.
    static_assert(sizeof(E) == sizeof(gint));
  }
  // Signedness matters: a field stored as G_TYPE_UINT64 does not pass for G_TYPE_INT64. Reading
  // one into a gint64 ends in the critical of read() with the destination unchanged.
  Out(GQuark field, gint64 *dest)
      : Out(field, G_TYPE_INT64, store<gint64, g_value_get_int64>, dest) {}
  Out(GQuark field, guint64 *dest)
      : Out(field, G_TYPE_UINT64, store<guint64, g_value_get_uint64>, dest) {}
  Out(GQuark field, gdouble *dest)
      : Out(field, G_TYPE_DOUBLE, store<gdouble, g_value_get_double>, dest) {}
  // The caller frees the string with g_free(). A field holding a NULL string gives NULL and counts
  // as read.
  Out(GQuark field, gchar **dest)
      : Out(field, G_TYPE_STRING, store<gchar *, g_value_dup_string>, dest) {}
  // As a non-template, this overload and the one for strings win over the T** template below,
  // which would otherwise match GError ** and gchar ** and treat them as objects.
  Out(GQuark field, GError **dest) : Out(field, G_TYPE_ERROR, store<GError *, dup_error>, dest) {}
  // Any GObject in the field is accepted; T itself is not checked against the object's class. The
  // pointer is borrowed from the message, so a caller who keeps it beyond the message's life must
  // take its own reference.
  template <typename T>
  Out(GQuark field, T **dest)
      : Out(field, G_TYPE_OBJECT, store<gpointer, g_value_get_object>, dest) {}

  // Stores the field of |structure| in the destination; a critical when it is missing or of
  // another type (a custom message that does not carry what its type promises).
  void read(const PmfStructure *structure) const {
    // Skipping comes before the lookup, so a missing field that the caller did not ask for raises
    // no critical.
    if (!dest_)
      return;
    // A failed read leaves the destination as it was, so callers that may meet custom messages
    // should initialise their variables first.
    const GValue *value = pmf_structure_id_get_value(structure, field_);
    if (!value || !store_(value, type_, dest_))
      g_critical("message structure %s has no usable field \"%s\"",
                 pmf_structure_get_name(structure), g_quark_to_string(field_));
  }

 private:
  using StoreFunc = bool (*)(const GValue *value, GType type, gpointer dest);

  // The public constructors delegate here, each pairing a destination type with the store function
  // that writes exactly that type. Because the destination is untyped from here on, a wrong pair
  // would corrupt the caller's variable without a compile error.
  Out(GQuark field, GType type, StoreFunc store_func, gpointer dest)
      : field_(field), type_(type), store_(store_func), dest_(dest) {}

  GQuark field_;
  // Used by store() for its type test; store_int() disregards it.
  GType type_;
  StoreFunc store_;
  // Points at the caller's variable and is not owned; an Out lives just for the duration of one
  // parse() call.
  gpointer dest_;
};

// Reads |fields| of |message|, which must be of |type|; a message of another type is refused
// with a critical and nothing is stored.
void parse(PmfMessage *message, PmfMessageType type, std::initializer_list<Out> fields) {
  // The pointer type of each caller variable selects the Out constructor, and with it the expected
  // field type. Fields are read independently: if the second of three is unusable, it gets a
  // critical while the first and third are still stored.
  g_return_if_fail(PMF_IS_MESSAGE(message));
  g_return_if_fail(PMF_MESSAGE_TYPE(message) == type);
  // A message made through pmf_message_new_custom() can have the right type and yet no structure,
  // and the reads below need one.
  g_return_if_fail(message->structure != nullptr);
  for (const Out &field : fields)
    field.read(message->structure);
}

// A field a setter changes in a writable message of |type|; refuses others with a critical.
PmfStructure *writable_fields(PmfMessage *message, PmfMessageType type) {
  // Setters call this first and give up on NULL, so a refused message is left unchanged.
  g_return_val_if_fail(PMF_IS_MESSAGE(message), nullptr);
  g_return_val_if_fail(PMF_MESSAGE_TYPE(message) == type, nullptr);
  // The setters alter the structure in place, so a message that is not writable is refused here;
  // no writable copy is made for the caller.
  g_return_val_if_fail(pmf_message_is_writable(message), nullptr);
  // This may itself be NULL when the message carries no structure. The setters then return without
  // a critical.
  return message->structure;
}

// A bare cast with no type check of its own; the callers test the owner with PMF_IS_OBJECT before
// using it.
PmfObject *as_object(gpointer object) {
  return static_cast<PmfObject *>(object);
}

// The three kinds differ just in message type and structure name, so they share their fields. An
// error is required, whereas the debug text may be NULL.
PmfMessage *new_error_kind(PmfMessageType type, GQuark name, PmfObject *src, GError *error,
                           const gchar *debug) {
  g_return_val_if_fail(error != nullptr, nullptr);
  // The variable arguments run in triples of field, type and value until a zero field, which works
  // as an end mark because 0 is not a valid quark. The compiler does not check values against the
  // types named beside them, so each value must have exactly the width its type calls for.
  return pmf_message_new_custom(type, src,
                                pmf_structure_id_new(name, q().gerror, G_TYPE_ERROR, error,
                                                     q().debug, G_TYPE_STRING, debug, 0));
}

// Both results are copies the caller frees, with g_error_free() and g_free(). Either pointer may
// be NULL to skip that part.
void parse_error_kind(PmfMessage *message, PmfMessageType type, GError **gerror, gchar **debug) {
  parse(message, type, {{q().gerror, gerror}, {q().debug, debug}});
}

// A NULL clock is allowed, but a non-NULL pointer must be a real object. The structure has its
// clock field in both cases.
PmfMessage *new_clock_kind(PmfMessageType type, GQuark name, PmfObject *src, PmfClock *clock) {
  g_return_val_if_fail(clock == nullptr || PMF_IS_OBJECT(clock), nullptr);
  return pmf_message_new_custom(type, src,
                                pmf_structure_id_new(name, q().clock, PMF_TYPE_OBJECT, clock, 0));
}

// The position is signed and passed as a full gint64, matching the gint64 destination of the
// segment parsers.
PmfMessage *new_position_kind(PmfMessageType type, GQuark name, PmfObject *src, PmfFormat format,
                              gint64 position) {
  return pmf_message_new_custom(type, src,
                                pmf_structure_id_new(name, q().format, PMF_TYPE_FORMAT, format,
                                                     q().position, G_TYPE_INT64, position, 0));
}

}  // namespace

// End of stream carries no fields, so the message has no structure and there is no parser for it.
PmfMessage *pmf_message_new_eos(PmfObject *src) {
  return pmf_message_new_custom(PMF_MESSAGE_EOS, src, nullptr);
}

// --- errors, warnings, infos ---

PmfMessage *pmf_message_new_error(PmfObject *src, GError *error, const gchar *debug) {
  return new_error_kind(PMF_MESSAGE_ERROR, q().error, src, error, debug);
}

PmfMessage *pmf_message_new_warning(PmfObject *src, GError *error, const gchar *debug) {
  return new_error_kind(PMF_MESSAGE_WARNING, q().warning, src, error, debug);
}

PmfMessage *pmf_message_new_info(PmfObject *src, GError *error, const gchar *debug) {
  return new_error_kind(PMF_MESSAGE_INFO, q().info, src, error, debug);
}

void pmf_message_parse_error(PmfMessage *message, GError **gerror, gchar **debug) {
  parse_error_kind(message, PMF_MESSAGE_ERROR, gerror, debug);
}

void pmf_message_parse_warning(PmfMessage *message, GError **gerror, gchar **debug) {
  parse_error_kind(message, PMF_MESSAGE_WARNING, gerror, debug);
}

void pmf_message_parse_info(PmfMessage *message, GError **gerror, gchar **debug) {
  parse_error_kind(message, PMF_MESSAGE_INFO, gerror, debug);
}

// --- tags: the message's structure is the tag list itself ---

PmfMessage *pmf_message_new_tag(PmfObject *src, PmfTagList *tag_list) {
  return pmf_message_new_tag_full(src, nullptr, tag_list);
}

// When a pad is given, the caller's own list gains a source-pad field; the list is not copied
// first. If one of the checks fails, the list has not been touched.
PmfMessage *pmf_message_new_tag_full(PmfObject *src, PmfPad *pad, PmfTagList *tag_list) {
  g_return_val_if_fail(PMF_IS_STRUCTURE(tag_list), nullptr);
  g_return_val_if_fail(pad == nullptr || PMF_IS_OBJECT(pad), nullptr);
  // Without a pad the field is left out entirely rather than set to NULL, and the parser relies on
  // its absence to report no pad.
  if (pad)
    pmf_structure_id_set(tag_list, q().source_pad, PMF_TYPE_OBJECT, pad, 0);
  return pmf_message_new_custom(PMF_MESSAGE_TAG, src, tag_list);
}

// Passing NULL for the pad means that a source pad in the message goes unreported, though it is
// still stripped from the list handed out.
void pmf_message_parse_tag(PmfMessage *message, PmfTagList **tag_list) {
  pmf_message_parse_tag_full(message, nullptr, tag_list);
}

// Does not go through parse(), because there a missing field is a critical, while a tag message
// without a source pad is normal.
void pmf_message_parse_tag_full(PmfMessage *message, PmfPad **pad, PmfTagList **tag_list) {
  g_return_if_fail(PMF_IS_MESSAGE(message));
  g_return_if_fail(PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_TAG);
  g_return_if_fail(message->structure != nullptr);

  // The pad comes with a reference that the caller must drop, unlike the objects given out by the
  // other parsers, which are borrowed.
  if (pad) {
    const GValue *value = pmf_structure_id_get_value(message->structure, q().source_pad);
    *pad = value ? static_cast<PmfPad *>(g_value_dup_object(value)) : nullptr;
  }
  if (tag_list) {
    // The caller gets its own copy to free. The source-pad field is removed from that copy so that
    // just tags remain, and the message keeps its field for later parsing.
    PmfStructure *copy = pmf_structure_copy(message->structure);
    pmf_structure_remove_field(copy, g_quark_to_string(q().source_pad));
    *tag_list = copy;
  }
}

// --- buffering ---

PmfMessage *pmf_message_new_buffering(PmfObject *src, gint percent) {
  // Both ends are valid: 0 and 100 pass, while -1 and 101 are refused with a critical and a NULL
  // result.
  g_return_val_if_fail(percent >= 0 && percent <= 100, nullptr);
  // For example, 100 percent gives 0 left and 40 percent gives -1. The variable is a gint64
  // because it is passed as a variable argument under G_TYPE_INT64.
  const gint64 left = percent == 100 ? 0 : -1;
  // The statistics fields are filled with defaults at once, so pmf_message_parse_buffering_stats()
  // finds them even if pmf_message_set_buffering_stats() was not called.
  return pmf_message_new_custom(
      PMF_MESSAGE_BUFFERING, src,
      pmf_structure_id_new(q().buffering, q().buffer_percent, G_TYPE_INT, percent,
                           q().buffering_mode, PMF_TYPE_BUFFERING_MODE, PMF_BUFFERING_STREAM,
                           q().avg_in_rate, G_TYPE_INT, -1, q().avg_out_rate, G_TYPE_INT, -1,
                           q().buffering_left, G_TYPE_INT64, left, 0));
}

void pmf_message_set_buffering_stats(PmfMessage *message, PmfBufferingMode mode, gint avg_in,
                                     gint avg_out, gint64 buffering_left) {
  PmfStructure *fields = writable_fields(message, PMF_MESSAGE_BUFFERING);
  if (!fields)
    return;
  // Overwrites the four defaults from the constructor. The percentage is not touched, so setting 0
  // as the remaining amount does not turn the message into a 100 percent one.
  pmf_structure_id_set(fields, q().buffering_mode, PMF_TYPE_BUFFERING_MODE, mode, q().avg_in_rate,
                       G_TYPE_INT, avg_in, q().avg_out_rate, G_TYPE_INT, avg_out,
                       q().buffering_left, G_TYPE_INT64, buffering_left, 0);
}

void pmf_message_parse_buffering(PmfMessage *message, gint *percent) {
  parse(message, PMF_MESSAGE_BUFFERING, {{q().buffer_percent, percent}});
}

// On a fresh message at 40 percent this yields PMF_BUFFERING_STREAM, -1, -1 and -1; at 100 percent
// the last value is 0.
void pmf_message_parse_buffering_stats(PmfMessage *message, PmfBufferingMode *mode, gint *avg_in,
                                       gint *avg_out, gint64 *buffering_left) {
  parse(message, PMF_MESSAGE_BUFFERING,
        {{q().buffering_mode, mode},
         {q().avg_in_rate, avg_in},
         {q().avg_out_rate, avg_out},
         {q().buffering_left, buffering_left}});
}

// --- states ---

PmfMessage *pmf_message_new_state_changed(PmfObject *src, PmfState oldstate, PmfState newstate,
                                          PmfState pending) {
  // All three values have the same type, so the compiler cannot notice a swap; the order is old,
  // new, pending here and in the parser.
  return pmf_message_new_custom(
      PMF_MESSAGE_STATE_CHANGED, src,
      pmf_structure_id_new(q().state, q().old_state, PMF_TYPE_STATE, oldstate, q().new_state,
                           PMF_TYPE_STATE, newstate, q().pending_state, PMF_TYPE_STATE, pending,
                           0));
}

void pmf_message_parse_state_changed(PmfMessage *message, PmfState *oldstate, PmfState *newstate,
                                     PmfState *pending) {
  parse(message, PMF_MESSAGE_STATE_CHANGED,
        {{q().old_state, oldstate}, {q().new_state, newstate}, {q().pending_state, pending}});
}

PmfMessage *pmf_message_new_state_dirty(PmfObject *src) {
  return pmf_message_new_custom(PMF_MESSAGE_STATE_DIRTY, src, nullptr);
}

// Shares the new-state field with state-changed messages. The type check in parse() keeps one kind
// from being read as the other.
PmfMessage *pmf_message_new_request_state(PmfObject *src, PmfState state) {
  return pmf_message_new_custom(
      PMF_MESSAGE_REQUEST_STATE, src,
      pmf_structure_id_new(q().request_state, q().new_state, PMF_TYPE_STATE, state, 0));
}

void pmf_message_parse_request_state(PmfMessage *message, PmfState *state) {
  parse(message, PMF_MESSAGE_REQUEST_STATE, {{q().new_state, state}});
}

// --- clocks ---

PmfMessage *pmf_message_new_clock_provide(PmfObject *src, PmfClock *clock, gboolean ready) {
  // The clock may be NULL, unlike the owner in the structure-change and stream-status
  // constructors.
  g_return_val_if_fail(clock == nullptr || PMF_IS_OBJECT(clock), nullptr);
  return pmf_message_new_custom(PMF_MESSAGE_CLOCK_PROVIDE, src,
                                pmf_structure_id_new(q().clock_provide, q().clock, PMF_TYPE_OBJECT,
                                                     clock, q().ready, G_TYPE_BOOLEAN, ready, 0));
}

// The clock is borrowed from the message and comes without a reference; the flag is an int read
// from a boolean field.
void pmf_message_parse_clock_provide(PmfMessage *message, PmfClock **clock, gboolean *ready) {
  parse(message, PMF_MESSAGE_CLOCK_PROVIDE, {{q().clock, clock}, {q().ready, ready}});
}

PmfMessage *pmf_message_new_clock_lost(PmfObject *src, PmfClock *clock) {
  return new_clock_kind(PMF_MESSAGE_CLOCK_LOST, q().clock_lost, src, clock);
}

// Gives the clock without a reference, and NULL if the message was made with none.
void pmf_message_parse_clock_lost(PmfMessage *message, PmfClock **clock) {
  parse(message, PMF_MESSAGE_CLOCK_LOST, {{q().clock, clock}});
}

PmfMessage *pmf_message_new_new_clock(PmfObject *src, PmfClock *clock) {
  return new_clock_kind(PMF_MESSAGE_NEW_CLOCK, q().new_clock, src, clock);
}

void pmf_message_parse_new_clock(PmfMessage *message, PmfClock **clock) {
  parse(message, PMF_MESSAGE_NEW_CLOCK, {{q().clock, clock}});
}

// --- segments, duration, latency, asynchronous state changes ---

PmfMessage *pmf_message_new_segment_start(PmfObject *src, PmfFormat format, gint64 position) {
  return new_position_kind(PMF_MESSAGE_SEGMENT_START, q().segment_start, src, format, position);
}

void pmf_message_parse_segment_start(PmfMessage *message, PmfFormat *format, gint64 *position) {
  parse(message, PMF_MESSAGE_SEGMENT_START, {{q().format, format}, {q().position, position}});
}

PmfMessage *pmf_message_new_segment_done(PmfObject *src, PmfFormat format, gint64 position) {
  return new_position_kind(PMF_MESSAGE_SEGMENT_DONE, q().segment_done, src, format, position);
}

void pmf_message_parse_segment_done(PmfMessage *message, PmfFormat *format, gint64 *position) {
  parse(message, PMF_MESSAGE_SEGMENT_DONE, {{q().format, format}, {q().position, position}});
}

PmfMessage *pmf_message_new_duration(PmfObject *src, PmfFormat format, gint64 duration) {
  return pmf_message_new_custom(
      PMF_MESSAGE_DURATION, src,
      pmf_structure_id_new(q().duration_msg, q().format, PMF_TYPE_FORMAT, format, q().duration,
                           G_TYPE_INT64, duration, 0));
}

// The duration is signed here, in contrast to the guint64 of the step-done and QOS parsers.
void pmf_message_parse_duration(PmfMessage *message, PmfFormat *format, gint64 *duration) {
  parse(message, PMF_MESSAGE_DURATION, {{q().format, format}, {q().duration, duration}});
}

PmfMessage *pmf_message_new_latency(PmfObject *src) {
  return pmf_message_new_custom(PMF_MESSAGE_LATENCY, src, nullptr);
}

PmfMessage *pmf_message_new_async_start(PmfObject *src, gboolean new_base_time) {
  return pmf_message_new_custom(
      PMF_MESSAGE_ASYNC_START, src,
      pmf_structure_id_new(q().async_start, q().new_base_time, G_TYPE_BOOLEAN, new_base_time, 0));
}

void pmf_message_parse_async_start(PmfMessage *message, gboolean *new_base_time) {
  parse(message, PMF_MESSAGE_ASYNC_START, {{q().new_base_time, new_base_time}});
}

// Has no structure, unlike async-start, which carries the new-base-time flag.
PmfMessage *pmf_message_new_async_done(PmfObject *src) {
  return pmf_message_new_custom(PMF_MESSAGE_ASYNC_DONE, src, nullptr);
}

// --- structure changes and streaming threads ---

PmfMessage *pmf_message_new_structure_change(PmfObject *src, PmfStructureChangeType type,
                                             PmfElement *owner, gboolean busy) {
  // An owner is mandatory, and NULL is refused with a critical.
  g_return_val_if_fail(PMF_IS_OBJECT(owner), nullptr);
  return pmf_message_new_custom(
      PMF_MESSAGE_STRUCTURE_CHANGE, src,
      pmf_structure_id_new(q().structure_change, q().type, PMF_TYPE_STRUCTURE_CHANGE_TYPE, type,
                           q().owner, PMF_TYPE_OBJECT, as_object(owner), q().busy, G_TYPE_BOOLEAN,
                           busy, 0));
}

// The owner is given without a reference and stays tied to the life of the message.
void pmf_message_parse_structure_change(PmfMessage *message, PmfStructureChangeType *type,
                                        PmfElement **owner, gboolean *busy) {
  parse(message, PMF_MESSAGE_STRUCTURE_CHANGE,
        {{q().type, type}, {q().owner, owner}, {q().busy, busy}});
}

PmfMessage *pmf_message_new_stream_status(PmfObject *src, PmfStreamStatusType type,
                                          PmfElement *owner) {
  g_return_val_if_fail(PMF_IS_OBJECT(owner), nullptr);
  return pmf_message_new_custom(
      PMF_MESSAGE_STREAM_STATUS, src,
      pmf_structure_id_new(q().stream_status, q().type, PMF_TYPE_STREAM_STATUS_TYPE, type,
                           q().owner, PMF_TYPE_OBJECT, as_object(owner), 0));
}

void pmf_message_parse_stream_status(PmfMessage *message, PmfStreamStatusType *type,
                                     PmfElement **owner) {
  parse(message, PMF_MESSAGE_STREAM_STATUS, {{q().type, type}, {q().owner, owner}});
}

// The object arrives as a GValue, so its type is not fixed here. The constructor does not create
// this field; it appears with the first call.
void pmf_message_set_stream_status_object(PmfMessage *message, const GValue *object) {
  // Refuses NULL as well as a GValue that was never initialised with a type.
  g_return_if_fail(G_IS_VALUE(object));
  PmfStructure *fields = writable_fields(message, PMF_MESSAGE_STREAM_STATUS);
  if (!fields)
    return;
  pmf_structure_id_set_value(fields, q().object, object);
}

// Returns the value held in the message rather than a copy, so the caller must not free it or use
// it after the message is gone. The result is NULL as long as no object has been set.
const GValue *pmf_message_get_stream_status_object(PmfMessage *message) {
  g_return_val_if_fail(PMF_IS_MESSAGE(message), nullptr);
  g_return_val_if_fail(PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_STREAM_STATUS, nullptr);
  return pmf_structure_id_get_value(message->structure, q().object);
}

// --- stepping ---

PmfMessage *pmf_message_new_step_start(PmfObject *src, gboolean active, PmfFormat format,
                                       guint64 amount, gdouble rate, gboolean flush,
                                       gboolean intermediate) {
  // The amount must be a guint64 and the rate a gdouble at this call, as both are passed as
  // variable arguments and read back at the width their type names.
  return pmf_message_new_custom(
      PMF_MESSAGE_STEP_START, src,
      pmf_structure_id_new(q().step_start, q().active, G_TYPE_BOOLEAN, active, q().format,
                           PMF_TYPE_FORMAT, format, q().amount, G_TYPE_UINT64, amount, q().rate,
                           G_TYPE_DOUBLE, rate, q().flush, G_TYPE_BOOLEAN, flush, q().intermediate,
                           G_TYPE_BOOLEAN, intermediate, 0));
}

void pmf_message_parse_step_start(PmfMessage *message, gboolean *active, PmfFormat *format,
                                  guint64 *amount, gdouble *rate, gboolean *flush,
                                  gboolean *intermediate) {
  parse(message, PMF_MESSAGE_STEP_START,
        {{q().active, active},
         {q().format, format},
         {q().amount, amount},
         {q().rate, rate},
         {q().flush, flush},
         {q().intermediate, intermediate}});
}

PmfMessage *pmf_message_new_step_done(PmfObject *src, PmfFormat format, guint64 amount,
                                      gdouble rate, gboolean flush, gboolean intermediate,
                                      guint64 duration, gboolean eos) {
  return pmf_message_new_custom(
      PMF_MESSAGE_STEP_DONE, src,
      pmf_structure_id_new(q().step_done, q().format, PMF_TYPE_FORMAT, format, q().amount,
                           G_TYPE_UINT64, amount, q().rate, G_TYPE_DOUBLE, rate, q().flush,
                           G_TYPE_BOOLEAN, flush, q().intermediate, G_TYPE_BOOLEAN, intermediate,
                           q().duration, G_TYPE_UINT64, duration, q().eos, G_TYPE_BOOLEAN, eos, 0));
}

// Reads the amount and the duration as unsigned, and the flags through the int constructor of Out.
void pmf_message_parse_step_done(PmfMessage *message, PmfFormat *format, guint64 *amount,
                                 gdouble *rate, gboolean *flush, gboolean *intermediate,
                                 guint64 *duration, gboolean *eos) {
  parse(message, PMF_MESSAGE_STEP_DONE,
        {{q().format, format},
         {q().amount, amount},
         {q().rate, rate},
         {q().flush, flush},
         {q().intermediate, intermediate},
         {q().duration, duration},
         {q().eos, eos}});
}

// --- quality of service ---

PmfMessage *pmf_message_new_qos(PmfObject *src, gboolean live, guint64 running_time,
                                guint64 stream_time, guint64 timestamp, guint64 duration) {
  // Values and statistics start with defaults, so their parsers work before the matching setters
  // run. The jitter is written gint64{0} because a plain 0 would be passed as an int where
  // G_TYPE_INT64 reads 64 bits; likewise the proportion must be 1.0 and not 1.
  return pmf_message_new_custom(
      PMF_MESSAGE_QOS, src,
      pmf_structure_id_new(q().qos, q().live, G_TYPE_BOOLEAN, live, q().running_time, G_TYPE_UINT64,
                           running_time, q().stream_time, G_TYPE_UINT64, stream_time, q().timestamp,
                           G_TYPE_UINT64, timestamp, q().duration, G_TYPE_UINT64, duration,
                           q().jitter, G_TYPE_INT64, gint64{0}, q().proportion, G_TYPE_DOUBLE, 1.0,
                           q().quality, G_TYPE_INT, 0, q().format, PMF_TYPE_FORMAT,
                           PMF_FORMAT_UNDEFINED, q().processed, G_TYPE_UINT64, G_MAXUINT64,
                           q().dropped, G_TYPE_UINT64, G_MAXUINT64, 0));
}

void pmf_message_set_qos_values(PmfMessage *message, gint64 jitter, gdouble proportion,
                                gint quality) {
  PmfStructure *fields = writable_fields(message, PMF_MESSAGE_QOS);
  if (!fields)
    return;
  // Replaces three of the defaults and leaves the times and the statistics alone, so the two QOS
  // setters can be called in either order.
  pmf_structure_id_set(fields, q().jitter, G_TYPE_INT64, jitter, q().proportion, G_TYPE_DOUBLE,
                       proportion, q().quality, G_TYPE_INT, quality, 0);
}

void pmf_message_set_qos_stats(PmfMessage *message, PmfFormat format, guint64 processed,
                               guint64 dropped) {
  PmfStructure *fields = writable_fields(message, PMF_MESSAGE_QOS);
  if (!fields)
    return;
  // The format tells in which unit both counts are given, so the three are set together.
  pmf_structure_id_set(fields, q().format, PMF_TYPE_FORMAT, format, q().processed, G_TYPE_UINT64,
                       processed, q().dropped, G_TYPE_UINT64, dropped, 0);
}

void pmf_message_parse_qos(PmfMessage *message, gboolean *live, guint64 *running_time,
                           guint64 *stream_time, guint64 *timestamp, guint64 *duration) {
  parse(message, PMF_MESSAGE_QOS,
        {{q().live, live},
         {q().running_time, running_time},
         {q().stream_time, stream_time},
         {q().timestamp, timestamp},
         {q().duration, duration}});
}

// Before pmf_message_set_qos_values() is called, this gives jitter 0, proportion 1.0 and quality
// 0.
void pmf_message_parse_qos_values(PmfMessage *message, gint64 *jitter, gdouble *proportion,
                                  gint *quality) {
  parse(message, PMF_MESSAGE_QOS,
        {{q().jitter, jitter}, {q().proportion, proportion}, {q().quality, quality}});
}

// Until pmf_message_set_qos_stats() is called, the format is PMF_FORMAT_UNDEFINED and both counts
// are G_MAXUINT64, so check for these before doing arithmetic with the counts.
void pmf_message_parse_qos_stats(PmfMessage *message, PmfFormat *format, guint64 *processed,
                                 guint64 *dropped) {
  parse(message, PMF_MESSAGE_QOS,
        {{q().format, format}, {q().processed, processed}, {q().dropped, dropped}});
}
