// "fakesink": a sink that reports what it receives and drops it.

#include "plugins/elements/pmffakesink.h"

#include "plugins/elements/handoff_signal.h"
#include "plugins/elements/last_message.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <atomic>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_fake_sink_debug);
// Builds the "fakesink" element on the base sink class, whose virtual calls drive it. Buffers
// reach preroll and render, which both go through hand_off to be reported, signalled and dumped as
// the settings ask; nothing is kept of them afterwards. The property setters write atomics that
// the streaming side reads without a lock, while the count of buffers still to render is loaded
// from its property in start and used up by render. change_state can refuse one chosen transition
// before the base class sees it. Class init must have filled the property and signal tables before
// an instance uses them.
#define PMF_CAT_DEFAULT pmf_fake_sink_debug

// Each row pairs a value with its C name and the short nick that GLib matches when the property is
// given as text. The zeroed last row ends the table, since GLib takes no length.
constexpr GEnumValue kFakeSinkStateErrorValues[] = {
    {PMF_FAKE_SINK_STATE_ERROR_NONE, "PMF_FAKE_SINK_STATE_ERROR_NONE", "none"},
    {PMF_FAKE_SINK_STATE_ERROR_NULL_READY, "PMF_FAKE_SINK_STATE_ERROR_NULL_READY", "null-to-ready"},
    {PMF_FAKE_SINK_STATE_ERROR_READY_PAUSED, "PMF_FAKE_SINK_STATE_ERROR_READY_PAUSED",
     "ready-to-paused"},
    {PMF_FAKE_SINK_STATE_ERROR_PAUSED_PLAYING, "PMF_FAKE_SINK_STATE_ERROR_PAUSED_PLAYING",
     "paused-to-playing"},
    {PMF_FAKE_SINK_STATE_ERROR_PLAYING_PAUSED, "PMF_FAKE_SINK_STATE_ERROR_PLAYING_PAUSED",
     "playing-to-paused"},
    {PMF_FAKE_SINK_STATE_ERROR_PAUSED_READY, "PMF_FAKE_SINK_STATE_ERROR_PAUSED_READY",
     "paused-to-ready"},
    {PMF_FAKE_SINK_STATE_ERROR_READY_NULL, "PMF_FAKE_SINK_STATE_ERROR_READY_NULL", "ready-to-null"},
    {0, nullptr, nullptr},
};

GType pmf_fake_sink_state_error_get_type(void) {
  // Must be static: it carries the registered type from the first call to the later ones, so the
  // type name is registered with GLib once.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFakeSinkStateError", kFakeSinkStateErrorValues);
}

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The ids double as indexes into properties, so a new property needs an id before N_PROPERTIES. Id
// 0 is reserved by GObject and its slot stays null.
enum {
  PROP_0,
  PROP_STATE_ERROR,
  PROP_SILENT,
  PROP_DUMP,
  PROP_SIGNAL_HANDOFFS,
  PROP_LAST_MESSAGE,
  PROP_CAN_ACTIVATE_PUSH,
  PROP_CAN_ACTIVATE_PULL,
  PROP_NUM_BUFFERS,
  N_PROPERTIES
};
// Kept after class init because report and report_buffer pass the "last-message" spec along with
// each new text.
GParamSpec *properties[N_PROPERTIES];

// Indexes into signals, not signal ids: hand_off receives one of these and looks up the id GLib
// assigned.
enum { SIGNAL_HANDOFF, SIGNAL_PREROLL_HANDOFF, N_SIGNALS };
guint signals[N_SIGNALS];

// The properties. Each stands on its own, so each is read and written atomically, without
// the object lock: the switches are read for every buffer.
struct Settings {
  // Also the index into kFailingTransition, so the enum, its value table and that array have to
  // change together.
  std::atomic<PmfFakeSinkStateError> state_error{PMF_FAKE_SINK_STATE_ERROR_NONE};
  std::atomic<bool> silent{false};
  std::atomic<bool> dump{false};
  std::atomic<bool> signal_handoffs{false};
  // Only the configured limit; start copies it to num_buffers_left, so a change made while the
  // sink runs counts from the next start.
  std::atomic<gint> num_buffers{-1};
};

// The transition each "state-error" value fails.
constexpr PmfStateChange kFailingTransition[] = {
    PmfStateChange(0),
    PMF_STATE_CHANGE_NULL_TO_READY,
    PMF_STATE_CHANGE_READY_TO_PAUSED,
    PMF_STATE_CHANGE_PAUSED_TO_PLAYING,
    PMF_STATE_CHANGE_PLAYING_TO_PAUSED,
    PMF_STATE_CHANGE_PAUSED_TO_READY,
    PMF_STATE_CHANGE_READY_TO_NULL,
};

}  // namespace

struct _PmfFakeSinkPrivate {
  Settings settings;
  // Counts down in render from the value start loaded. It stays at 0 once the limit is reached,
  // which makes later buffers be refused too.
  gint num_buffers_left = -1;  // preroll lock; -1: no limit
  pmf::elements::LastMessage last_message;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFakeSink, pmf_fake_sink, PMF_TYPE_BASE_SINK)
PMF_DEFINE_CXX_PRIVATE(PmfFakeSink, pmf_fake_sink, PmfFakeSinkPrivate)

namespace {

// The sink of the base class's calls for every buffer, without the checked cast's call into
// the type system: the base class only calls them on a fakesink.
PmfFakeSink *fake_sink_of(PmfBaseSink *base) {
  // Valid because the PmfBaseSink is the first member of PmfFakeSink, so both have the same
  // address. Anything put before it in the struct would break this.
  return reinterpret_cast<PmfFakeSink *>(base);
}

const Settings &settings_of(PmfFakeSink *sink) {
  return sink->priv->settings;
}

void report(PmfFakeSink *sink, gchar *text) {
  sink->priv->last_message.set(PMF_ELEMENT_CAST(sink), properties[PROP_LAST_MESSAGE], text);
}

// Reports that |action| was done to |buffer|.
void report_buffer(PmfFakeSink *sink, const gchar *action, PmfBuffer *buffer) {
  sink->priv->last_message.set_buffer(PMF_ELEMENT_CAST(sink), properties[PROP_LAST_MESSAGE], action,
                                      PMF_BASE_SINK_PAD(sink), buffer);
}

// Reports |buffer| as |action| did it, and emits |signal| when handoffs are on.
void hand_off(PmfFakeSink *sink, const gchar *action, guint signal, PmfBuffer *buffer) {
  // The settings are read one by one, so a property changed meanwhile may apply to part of this
  // buffer's handling. The report comes first, so that a handler reading "last-message" finds the
  // text about the buffer it was given.
  const Settings &settings = settings_of(sink);
  PmfPad *pad = PMF_BASE_SINK_PAD(sink);
  // Relaxed order is enough: the flag guards no other data, and a change seen one buffer late does
  // no harm.
  if (!settings.silent.load(std::memory_order_relaxed))
    report_buffer(sink, action, buffer);
  // Handlers run synchronously in the calling thread, so a slow one holds up the stream. The
  // buffer is passed on without being handed over; a handler that wants it for longer takes its
  // own reference.
  if (settings.signal_handoffs.load(std::memory_order_relaxed))
    g_signal_emit(sink, signals[signal], 0, buffer, pad);
  if (settings.dump.load(std::memory_order_relaxed))
    pmf_util_dump_mem(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
}

PmfFlowReturn preroll(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  // Leaves num_buffers_left alone: a buffer counts against the limit when it is rendered, not when
  // the sink prerolls on it.
  hand_off(fake_sink_of(base), "preroll", SIGNAL_PREROLL_HANDOFF, buffer);
  return PMF_FLOW_OK;
}

// After the last of "num-buffers" buffers the sink asks for the end of the stream.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfFakeSink *sink = fake_sink_of(base);
  // A reference, so that the decrement below reaches the private field and lasts until the next
  // buffer.
  gint &left = sink->priv->num_buffers_left;
  // The limit is already used up, or "num-buffers" was 0 at start. The buffer is refused without a
  // report, signal or dump.
  if (left == 0)
    return PMF_FLOW_UNEXPECTED;
  hand_off(sink, "chain", SIGNAL_HANDOFF, buffer);
  // With a limit of 2, the first buffer takes left from 2 to 1 and returns OK; the second takes it
  // to 0 and, though handled in full, returns the end of stream. At -1 the first test fails, so
  // the count is never touched and no limit applies.
  if (left > 0 && --left == 0) {
    PMF_DEBUG_OBJECT(sink, "rendered the last of \"num-buffers\", ending the stream");
    return PMF_FLOW_UNEXPECTED;
  }
  return PMF_FLOW_OK;
}

// Watches events without acting on them; the text is built only when it will be shown, as
// describing an event costs work. The result is TRUE whatever the event.
gboolean event(PmfBaseSink *base, PmfEvent *event) noexcept {
  PmfFakeSink *sink = PMF_FAKE_SINK(base);
  if (!settings_of(sink).silent.load(std::memory_order_relaxed))
    report(sink, pmf::elements::describe_event("event", PMF_BASE_SINK_PAD(sink), event));
  return TRUE;
}

gboolean start(PmfBaseSink *base) noexcept {
  PmfFakeSink *sink = PMF_FAKE_SINK(base);
  // Read before the lock is taken, as the atomic needs none; the lock below is for the counter
  // that render changes.
  const gint num_buffers = settings_of(sink).num_buffers.load(std::memory_order_relaxed);
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  // Reloading here gives every start the full count again, so a sink that ended its stream can be
  // run once more.
  sink->priv->num_buffers_left = num_buffers;
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfFakeSink *sink = PMF_FAKE_SINK(element);
  const PmfFakeSinkStateError state_error =
      settings_of(sink).state_error.load(std::memory_order_relaxed);
  // The NONE test comes first because entry 0 of the table is a filler, not a transition. For
  // example "ready-to-paused" has the value 2, and entry 2 is READY_TO_PAUSED, so that transition
  // fails and the others go on to the base class.
  if (state_error != PMF_FAKE_SINK_STATE_ERROR_NONE &&
      kFailingTransition[state_error] == transition) {
    PMF_ELEMENT_ERROR(sink, CORE, STATE_CHANGE, ("Failing the state change, as asked."),
                      ("\"state-error\" is %d", state_error));
    // Returns without chaining up, so the base class takes no step of the refused transition. The
    // error posted above tells the application why.
    return PMF_STATE_CHANGE_FAILURE;
  }
  return PMF_ELEMENT_CLASS(pmf_fake_sink_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFakeSink *sink = PMF_FAKE_SINK(object);
  PmfBaseSink *base = PMF_BASE_SINK_CAST(sink);
  // Plain assignments to these atomics are sequentially consistent stores, stronger than the
  // relaxed loads on the streaming side need.
  Settings &settings = sink->priv->settings;
  switch (prop_id) {
    case PROP_STATE_ERROR:
      settings.state_error = static_cast<PmfFakeSinkStateError>(g_value_get_enum(value));
      break;
    case PROP_SILENT:
      settings.silent = g_value_get_boolean(value);
      break;
    case PROP_DUMP:
      settings.dump = g_value_get_boolean(value);
      break;
    case PROP_SIGNAL_HANDOFFS:
      settings.signal_handoffs = g_value_get_boolean(value);
      break;
    case PROP_CAN_ACTIVATE_PUSH: {
      // The two activation flags are plain fields of the base class, not atomics of Settings, so
      // they are guarded by the object lock here and in get_property.
      pmf::MutexGuard guard(pmf::object_lock(sink));
      base->can_activate_push = g_value_get_boolean(value);
      break;
    }
    case PROP_CAN_ACTIVATE_PULL: {
      pmf::MutexGuard guard(pmf::object_lock(sink));
      base->can_activate_pull = g_value_get_boolean(value);
      break;
    }
    case PROP_NUM_BUFFERS:
      settings.num_buffers = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFakeSink *sink = PMF_FAKE_SINK(object);
  PmfBaseSink *base = PMF_BASE_SINK_CAST(sink);
  if (prop_id == PROP_LAST_MESSAGE) {
    // The GValue takes ownership of the copy that dup returns and frees it, so it must not be
    // freed here.
    g_value_take_string(value, sink->priv->last_message.dup(PMF_ELEMENT_CAST(sink)));
    return;
  }
  const Settings &settings = sink->priv->settings;
  switch (prop_id) {
    case PROP_STATE_ERROR:
      g_value_set_enum(value, settings.state_error);
      break;
    case PROP_SILENT:
      g_value_set_boolean(value, settings.silent);
      break;
    case PROP_DUMP:
      g_value_set_boolean(value, settings.dump);
      break;
    case PROP_SIGNAL_HANDOFFS:
      g_value_set_boolean(value, settings.signal_handoffs);
      break;
    case PROP_CAN_ACTIVATE_PUSH: {
      pmf::MutexGuard guard(pmf::object_lock(sink));
      g_value_set_boolean(value, base->can_activate_push);
      break;
    }
    case PROP_CAN_ACTIVATE_PULL: {
      pmf::MutexGuard guard(pmf::object_lock(sink));
      g_value_set_boolean(value, base->can_activate_pull);
      break;
    }
    case PROP_NUM_BUFFERS:
      g_value_set_int(value, settings.num_buffers);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private data holds C++ members, whose destructors GLib does not run, so it is destroyed by
  // hand. This comes before chaining up, while the object is still whole.
  pmf_fake_sink_private_delete(PMF_FAKE_SINK(object));
  G_OBJECT_CLASS(pmf_fake_sink_parent_class)->finalize(object);
}

void install_properties(GObjectClass *gobject_class) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // A default-constructed Settings supplies the defaults, so that what the specs announce cannot
  // drift from what a new sink holds.
  const Settings defaults;
  properties[PROP_STATE_ERROR] =
      g_param_spec_enum("state-error", "State error", "The state change that fails with an error",
                        PMF_TYPE_FAKE_SINK_STATE_ERROR, defaults.state_error, flags);
  properties[PROP_SILENT] = g_param_spec_boolean("silent", "Silent", "Do not update last-message",
                                                 defaults.silent, flags);
  properties[PROP_DUMP] = g_param_spec_boolean(
      "dump", "Dump", "Dump the contents of buffers on standard output", defaults.dump, flags);
  properties[PROP_SIGNAL_HANDOFFS] = g_param_spec_boolean(
      "signal-handoffs", "Signal handoffs",
      "Emit \"handoff\" for each buffer rendered and \"preroll-handoff\" for each prerolled",
      defaults.signal_handoffs, flags);
  properties[PROP_LAST_MESSAGE] =
      g_param_spec_string("last-message", "Last message", "What the element last did", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  // The defaults of the two activation flags are written out, as the values live in the base class
  // and not in Settings; they have to agree with what it sets.
  properties[PROP_CAN_ACTIVATE_PUSH] =
      g_param_spec_boolean("can-activate-push", "Can activate push",
                           "Whether upstream can push to the sink", TRUE, flags);
  properties[PROP_CAN_ACTIVATE_PULL] =
      g_param_spec_boolean("can-activate-pull", "Can activate pull",
                           "Whether the sink may pull from upstream", FALSE, flags);
  properties[PROP_NUM_BUFFERS] = g_param_spec_int(
      "num-buffers", "Number of buffers", "End the stream after this many buffers (-1: no limit)",
      -1, G_MAXINT, defaults.num_buffers, flags);
  // Takes the whole array, with the null slot 0 that GObject expects, so each id from 1 up must
  // have its spec by now.
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);
}

}  // namespace

static void pmf_fake_sink_class_init(PmfFakeSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_properties(gobject_class);

  const GType type = G_TYPE_FROM_CLASS(klass);
  // The offset names the class slot that GLib calls as the default handler, so a subclass can
  // handle the signal by filling that slot.
  signals[SIGNAL_HANDOFF] = pmf::elements::new_handoff_signal(
      type, "handoff", G_STRUCT_OFFSET(PmfFakeSinkClass, handoff));
  signals[SIGNAL_PREROLL_HANDOFF] = pmf::elements::new_handoff_signal(
      type, "preroll-handoff", G_STRUCT_OFFSET(PmfFakeSinkClass, preroll_handoff));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Fake Sink", "Sink",
                                       "Reports what it receives and drops it",
                                       "Plumora developers");
  // Overrides the element's own slot; the base sink's version is still reached through the parent
  // class in change_state.
  element_class->change_state = change_state;

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->preroll = preroll;
  base_class->render = render;
  base_class->event = event;
  base_class->start = start;
}

static void pmf_fake_sink_init(PmfFakeSink *sink) {
  // First, because the property functions and the base class's calls into this file use priv
  // without checking it.
  sink->priv = pmf_fake_sink_private_new(sink);
  // Buffers are dropped as they come instead of at their clock times, unless the application turns
  // "sync" on.
  pmf_base_sink_set_sync(PMF_BASE_SINK_CAST(sink), FALSE);
}
