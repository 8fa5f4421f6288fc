// "typefind": names the media type of a stream before letting it through.

#include "plugins/elements/pmftypefindelement.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmftypefindhelper.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_type_find_debug);
#define PMF_CAT_DEFAULT pmf_type_find_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_CAPS, PROP_MINIMUM, PROP_FORCE_CAPS };
enum { SIGNAL_HAVE_TYPE, N_SIGNALS };
guint signals[N_SIGNALS];

constexpr guint kDefaultMinimum = PMF_TYPE_FIND_MINIMUM;
// Push mode: type finding starts once this much data is held, and is tried again each time
// the held data doubled; without a type by the maximum the stream is given up.
constexpr guint64 kFirstTrySize = 2048;
constexpr guint64 kMaxHeldSize = 128 * 1024;
// Pull mode: the size of the ranges pulled and pushed downstream.
constexpr guint kPullSize = 4096;

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;
using EventRef = pmf::MiniObjectRef<PmfEvent>;

enum class Mode {
  kTypeFind,  // looking for the type: data and serialized events are held
  kNormal,    // the type is known: everything passes
  kFailed,    // no type was found: data is refused
};

}  // namespace

struct _PmfTypeFindElementPrivate {
  PmfPad *sinkpad = nullptr;  // owned by the element
  PmfPad *srcpad = nullptr;   // owned by the element

  // Under the element's object lock.
  struct Locked {
    pmf::CapsRef caps;        // the type found
    pmf::CapsRef force_caps;  // announced without type finding
    guint minimum = kDefaultMinimum;
  };
  pmf::ObjectLocked<Locked> locked;

  // The stream: the sink pad's streaming thread (chain, serialized events, the pull task) and
  // activation, both under the sink pad's stream lock.
  Mode mode PMF_GUARDED_BY_OWNER(sinkpad PMF_PAD_GET_STREAM_LOCK) = Mode::kTypeFind;
  std::vector<BufferRef> held PMF_GUARDED_BY_OWNER(sinkpad PMF_PAD_GET_STREAM_LOCK);
  std::vector<EventRef> held_events PMF_GUARDED_BY_OWNER(sinkpad PMF_PAD_GET_STREAM_LOCK);
  guint64 next_try PMF_GUARDED_BY_OWNER(sinkpad PMF_PAD_GET_STREAM_LOCK) = kFirstTrySize;
  guint64 offset PMF_GUARDED_BY_OWNER(sinkpad PMF_PAD_GET_STREAM_LOCK) =
      0;  // pull task: next byte to pull
  bool segment_sent PMF_GUARDED_BY_OWNER(sinkpad PMF_PAD_GET_STREAM_LOCK) = false;  // pull task
  // The bytes held, also read by position queries from any thread.
  std::atomic<guint64> held_bytes = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfTypeFindElement, pmf_type_find_element, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfTypeFindElement, pmf_type_find_element, PmfTypeFindElementPrivate)

namespace {

PmfTypeFindElement *type_find_of(PmfPad *pad) {
  return PMF_TYPE_FIND_ELEMENT(PMF_PAD_PARENT(pad));
}

guint minimum_of(PmfTypeFindElement *element) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  return element->priv->locked.get(element).minimum;
}

pmf::CapsRef found_caps(PmfTypeFindElement *element) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  return element->priv->locked.get(element).caps;
}

// The caps the data goes out with: those found, when they name one format.
pmf::CapsRef stream_caps(PmfTypeFindElement *element) {
  pmf::CapsRef caps = found_caps(element);
  return caps && pmf_caps_is_fixed(caps.get()) ? caps : pmf::CapsRef();
}

bool in_pull_mode(PmfPad *pad) {
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return PMF_PAD_ACTIVATE_MODE(pad) == PMF_ACTIVATE_PULL;
}

// Forgets the stream: the next one is typefound again.
void reset_stream(PmfTypeFindElementPrivate *priv) {
  priv->mode = Mode::kTypeFind;
  priv->held.clear();
  priv->held_events.clear();
  priv->held_bytes = 0;
  priv->next_try = kFirstTrySize;
  priv->offset = 0;
  priv->segment_sent = false;
}

// Streaming thread, or activation: announces the type. The class handler keeps the caps and
// sets them on the source pad before the handlers of the application run.
void announce(PmfTypeFindElement *element, guint probability, PmfCaps *caps) {
  PMF_INFO_OBJECT(element, "found type %" PMF_PTR_FORMAT " with probability %u", caps, probability);
  element->priv->mode = Mode::kNormal;
  g_signal_emit(element, signals[SIGNAL_HAVE_TYPE], 0, probability, caps);
}

void have_type(PmfTypeFindElement *element, guint, const PmfCaps *caps) noexcept {
  auto *found = const_cast<PmfCaps *>(caps);
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    element->priv->locked.get(element).caps = pmf::CapsRef(pmf::kNewRef, found);
  }
  if (pmf_caps_is_fixed(found))
    pmf_pad_set_caps(element->priv->srcpad, found);
}

// The stream could not be typefound: posts the error and refuses the rest.
void fail(PmfTypeFindElement *element, guint64 examined) {
  element->priv->mode = Mode::kFailed;
  PMF_ELEMENT_ERROR(element, STREAM, TYPE_NOT_FOUND, (nullptr),
                    ("no type finder recognised the first %" G_GUINT64_FORMAT " bytes", examined));
}

// Gives |buffer| the caps found, unless it has them.
PmfBuffer *with_caps(PmfBuffer *buffer, PmfCaps *caps) {
  if (!caps || PMF_BUFFER_CAPS(buffer) == caps)
    return buffer;
  buffer = pmf_buffer_make_metadata_writable(buffer);
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

PmfFlowReturn push(PmfTypeFindElement *element, PmfBuffer *buffer) {
  pmf::CapsRef caps = stream_caps(element);
  return pmf_pad_push(element->priv->srcpad, with_caps(buffer, caps.get()));
}

// --- push mode --------------------------------------------------------------------------------

// The held data as one buffer (transfer full).
PmfBuffer *held_data(PmfTypeFindElementPrivate *priv) {
  PmfBuffer *data = pmf_buffer_new_and_alloc(static_cast<guint>(priv->held_bytes));
  guint8 *out = PMF_BUFFER_DATA(data);
  for (BufferRef &buffer : priv->held) {
    memcpy(out, PMF_BUFFER_DATA(buffer.get()), PMF_BUFFER_SIZE(buffer.get()));
    out += PMF_BUFFER_SIZE(buffer.get());
  }
  return data;
}

// The type is known: what was held goes out, the events first.
PmfFlowReturn release_held(PmfTypeFindElement *element) {
  PmfTypeFindElementPrivate *priv = element->priv;
  for (EventRef &event : priv->held_events)
    pmf_pad_push_event(priv->srcpad, event.release());
  priv->held_events.clear();
  std::vector<BufferRef> held = std::move(priv->held);
  priv->held.clear();
  priv->held_bytes = 0;
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (BufferRef &buffer : held) {
    if (ret == PMF_FLOW_OK)
      ret = push(element, buffer.release());
  }
  return ret;
}

enum class Outcome { kFound, kWaiting, kNotFound };

// Runs the type finders over what is held, when enough came since the last try. A suggestion
// of at least "minimum" is taken once the finders are nearly certain; a less certain one
// waits for more data, and is taken when no more will come (|final|) or be held.
Outcome try_held(PmfTypeFindElement *element, bool final) {
  PmfTypeFindElementPrivate *priv = element->priv;
  const guint64 size = priv->held_bytes;
  if (!final && size < priv->next_try)
    return Outcome::kWaiting;
  while (priv->next_try <= size)
    priv->next_try *= 2;

  BufferRef data(pmf::kAdopt, held_data(priv));
  PmfTypeFindProbability probability = PmfTypeFindProbability(0);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_type_find_helper_for_buffer(PMF_OBJECT(element), data.get(), &probability));
  const bool last_try = final || size >= kMaxHeldSize;
  const bool sure_enough = probability >= PMF_TYPE_FIND_NEARLY_CERTAIN || last_try;
  PMF_DEBUG_OBJECT(element, "%" G_GUINT64_FORMAT " bytes give %" PMF_PTR_FORMAT " (%u)", size,
                   caps.get(), static_cast<guint>(probability));
  if (caps && sure_enough && probability >= minimum_of(element)) {
    announce(element, probability, caps.get());
    return Outcome::kFound;
  }
  return last_try ? Outcome::kNotFound : Outcome::kWaiting;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  PmfTypeFindElementPrivate *priv = element->priv;
  switch (priv->mode) {
    case Mode::kNormal:
      return push(element, buffer);
    case Mode::kFailed:
      pmf_buffer_unref(buffer);
      return PMF_FLOW_ERROR;
    case Mode::kTypeFind:
      break;
  }
  priv->held_bytes += PMF_BUFFER_SIZE(buffer);
  priv->held.emplace_back(pmf::kAdopt, buffer);
  switch (try_held(element, false)) {
    case Outcome::kFound:
      return release_held(element);
    case Outcome::kNotFound: {
      const guint64 examined = priv->held_bytes;
      reset_stream(priv);
      fail(element, examined);
      return PMF_FLOW_ERROR;
    }
    case Outcome::kWaiting:
      break;
  }
  return PMF_FLOW_OK;
}

// End of stream while typefinding: the type of what came, or the error.
gboolean end_of_held_stream(PmfTypeFindElement *element, PmfEvent *event) {
  PmfTypeFindElementPrivate *priv = element->priv;
  if (priv->held_bytes > 0 && try_held(element, true) == Outcome::kFound) {
    release_held(element);
    return pmf_pad_push_event(priv->srcpad, event);
  }
  const guint64 examined = priv->held_bytes;
  reset_stream(priv);
  fail(element, examined);
  pmf_event_unref(event);
  return FALSE;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  PmfTypeFindElementPrivate *priv = element->priv;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    reset_stream(priv);
    if (pmf::CapsRef caps = found_caps(element))
      priv->mode = Mode::kNormal;
  }
  if (priv->mode != Mode::kTypeFind || !PMF_EVENT_IS_SERIALIZED(event) ||
      PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    return pmf_pad_event_default(pad, event);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    return end_of_held_stream(element, event);
  PMF_LOG_OBJECT(element, "holding %s event until the type is known", PMF_EVENT_TYPE_NAME(event));
  priv->held_events.emplace_back(pmf::kAdopt, event);
  return TRUE;
}

// --- pull mode --------------------------------------------------------------------------------

PmfFlowReturn pull_range(PmfObject *object, guint64 offset, guint length,
                         PmfBuffer **buffer) noexcept {
  return pmf_pad_pull_range(PMF_TYPE_FIND_ELEMENT(object)->priv->sinkpad, offset, length, buffer);
}

// The sink pad's task once the type is known and downstream does not pull: pulls the stream
// from the start and pushes it on.
void pull_loop(gpointer data) noexcept {
  auto *element = static_cast<PmfTypeFindElement *>(data);
  PmfTypeFindElementPrivate *priv = element->priv;
  if (!priv->segment_sent) {
    pmf_pad_push_event(priv->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    priv->segment_sent = true;
  }
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(priv->sinkpad, priv->offset, kPullSize, &buffer);
  if (ret == PMF_FLOW_OK) {
    priv->offset += PMF_BUFFER_SIZE(buffer);
    ret = push(element, buffer);
    if (ret == PMF_FLOW_OK)
      return;
  }

  PMF_DEBUG_OBJECT(element, "pausing: %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(priv->sinkpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    pmf_pad_push_event(priv->srcpad, pmf_event_new_eos());
  } else if (pmf::detail::flow_is_fatal(ret)) {
    pmf::detail::post_flow_error(PMF_ELEMENT(element), ret);
    pmf_pad_push_event(priv->srcpad, pmf_event_new_eos());
  }
}

// Finds the type through ranges pulled from upstream, the sink pad being in pull mode.
bool find_by_pulling(PmfTypeFindElement *element) {
  PmfTypeFindElementPrivate *priv = element->priv;
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 length = 0;
  if (!pmf_pad_query_peer_duration(priv->sinkpad, &format, &length) || format != PMF_FORMAT_BYTES ||
      length < 0)
    length = 0;
  PmfTypeFindProbability probability = PmfTypeFindProbability(0);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_type_find_helper_get_range(PMF_OBJECT(element), pull_range,
                                                   static_cast<guint64>(length), &probability));
  if (!caps || probability < minimum_of(element)) {
    fail(element, static_cast<guint64>(length));
    return false;
  }
  announce(element, probability, caps.get());
  return true;
}

// Activation of the sink pad (application thread): the mode upstream allows, and in pull mode
// the type right away.
gboolean sink_activate(PmfPad *pad) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  PmfTypeFindElementPrivate *priv = element->priv;
  pmf::CapsRef forced;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    forced = priv->locked.get(element).force_caps;
  }
  if (forced || !pmf_pad_check_pull_range(pad) || !pmf_pad_activate_pull(pad, TRUE)) {
    if (!pmf_pad_activate_push(pad, TRUE))
      return FALSE;
    if (forced) {
      PMF_PAD_STREAM_LOCK(pad);
      announce(element, PMF_TYPE_FIND_MAXIMUM, forced.get());
      PMF_PAD_STREAM_UNLOCK(pad);
    }
    return TRUE;
  }

  PMF_PAD_STREAM_LOCK(pad);
  const bool found = find_by_pulling(element);
  PMF_PAD_STREAM_UNLOCK(pad);
  if (!found) {
    pmf_pad_activate_pull(pad, FALSE);
    return FALSE;
  }
  // A handler of "have-type" may have linked an element that pulls through the source pad.
  if (in_pull_mode(priv->srcpad))
    return TRUE;
  return pmf_pad_start_task(pad, pull_loop, element);
}

gboolean sink_activate_push(PmfPad *pad, gboolean) noexcept {
  PMF_PAD_STREAM_LOCK(pad);
  reset_stream(type_find_of(pad)->priv);
  PMF_PAD_STREAM_UNLOCK(pad);
  return TRUE;
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  if (!active)
    return pmf_pad_stop_task(pad);
  PMF_PAD_STREAM_LOCK(pad);
  reset_stream(type_find_of(pad)->priv);
  PMF_PAD_STREAM_UNLOCK(pad);
  return TRUE;
}

// Downstream may pull through the element once the type is known and upstream can be pulled
// from; the element's own pulling task then stops.
gboolean src_check_get_range(PmfPad *pad) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  return found_caps(element) && pmf_pad_check_pull_range(element->priv->sinkpad);
}

gboolean src_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  if (!active)
    return TRUE;
  if (!found_caps(element))
    return FALSE;
  PmfPad *sinkpad = element->priv->sinkpad;
  if (in_pull_mode(sinkpad))
    return pmf_pad_stop_task(sinkpad);
  return pmf_pad_activate_pull(sinkpad, TRUE);
}

PmfFlowReturn src_get_range(PmfPad *pad, guint64 offset, guint length,
                            PmfBuffer **buffer) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  PmfFlowReturn ret = pmf_pad_pull_range(element->priv->sinkpad, offset, length, buffer);
  if (ret == PMF_FLOW_OK)
    *buffer = with_caps(*buffer, stream_caps(element).get());
  return ret;
}

// Queries go upstream; a byte position leaves out what is still held here.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfTypeFindElement *element = type_find_of(pad);
  if (!pmf_pad_peer_query(element->priv->sinkpad, query))
    return FALSE;
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
    PmfFormat format;
    gint64 position;
    pmf_query_parse_position(query, &format, &position);
    const auto held = static_cast<gint64>(element->priv->held_bytes.load());
    if (format == PMF_FORMAT_BYTES && position >= held)
      pmf_query_set_position(query, format, position - held);
  }
  return TRUE;
}

// --- object -----------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTypeFindElement *element = PMF_TYPE_FIND_ELEMENT(object);
  pmf::MutexGuard guard(pmf::object_lock(element));
  switch (prop_id) {
    case PROP_MINIMUM:
      element->priv->locked.get(element).minimum = g_value_get_uint(value);
      break;
    case PROP_FORCE_CAPS:
      element->priv->locked.get(element).force_caps =
          pmf::CapsRef(pmf::kNewRef, static_cast<PmfCaps *>(g_value_get_boxed(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTypeFindElement *element = PMF_TYPE_FIND_ELEMENT(object);
  pmf::MutexGuard guard(pmf::object_lock(element));
  switch (prop_id) {
    case PROP_CAPS:
      g_value_set_boxed(value, element->priv->locked.get(element).caps.get());
      break;
    case PROP_MINIMUM:
      g_value_set_uint(value, element->priv->locked.get(element).minimum);
      break;
    case PROP_FORCE_CAPS:
      g_value_set_boxed(value, element->priv->locked.get(element).force_caps.get());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_type_find_element_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfTypeFindElementPrivate *priv = PMF_TYPE_FIND_ELEMENT(element)->priv;
    PMF_PAD_STREAM_LOCK(priv->sinkpad);
    reset_stream(priv);
    PMF_PAD_STREAM_UNLOCK(priv->sinkpad);
    pmf::MutexGuard guard(pmf::object_lock(element));
    priv->locked.get(element).caps.reset();
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_type_find_element_private_delete(PMF_TYPE_FIND_ELEMENT(object));
  G_OBJECT_CLASS(pmf_type_find_element_parent_class)->finalize(object);
}

}  // namespace

static void pmf_type_find_element_class_init(PmfTypeFindElementClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_CAPS,
      g_param_spec_boxed("caps", "caps", "The caps found in the stream", PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_MINIMUM,
      g_param_spec_uint("minimum", "minimum", "The least probability of caps to accept them",
                        PMF_TYPE_FIND_MINIMUM, PMF_TYPE_FIND_MAXIMUM, kDefaultMinimum,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_FORCE_CAPS,
      g_param_spec_boxed("force-caps", "force caps", "Announce these caps without type finding",
                         PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  klass->have_type = have_type;
  signals[SIGNAL_HAVE_TYPE] =
      g_signal_new("have-type", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST,
                   G_STRUCT_OFFSET(PmfTypeFindElementClass, have_type), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 2, G_TYPE_UINT, PMF_TYPE_CAPS | G_SIGNAL_TYPE_STATIC_SCOPE);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "TypeFind", "Generic",
                                       "Finds the media type of a stream",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_type_find_element_init(PmfTypeFindElement *element) {
  element->priv = pmf_type_find_element_private_new(element);
  PmfTypeFindElementPrivate *priv = element->priv;

  priv->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_activate_function(priv->sinkpad, sink_activate);
  pmf_pad_set_activatepush_function(priv->sinkpad, sink_activate_push);
  pmf_pad_set_activatepull_function(priv->sinkpad, sink_activate_pull);
  pmf_pad_set_chain_function(priv->sinkpad, chain);
  pmf_pad_set_event_function(priv->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(element), priv->sinkpad);

  priv->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_activatepull_function(priv->srcpad, src_activate_pull);
  pmf_pad_set_checkgetrange_function(priv->srcpad, src_check_get_range);
  pmf_pad_set_getrange_function(priv->srcpad, src_get_range);
  pmf_pad_set_query_function(priv->srcpad, src_query);
  pmf_pad_use_fixed_caps(priv->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(element), priv->srcpad);
}
