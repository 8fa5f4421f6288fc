// "chopmydata": cuts the stream into buffers of random sizes.

#include "plugins-teskor/pmf/debugutilsteskor/pmfchopmydata.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_chop_my_data_debug);
#define PMF_CAT_DEFAULT pmf_chop_my_data_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_MAX_SIZE, PROP_MIN_SIZE, PROP_STEP_SIZE };

// With these defaults each size from 1 to 4096 bytes can be drawn.
constexpr gint kDefaultMaxSize = 4096;
constexpr gint kDefaultMinSize = 1;
constexpr gint kDefaultStepSize = 1;

}  // namespace

G_DEFINE_TYPE(PmfChopMyData, pmf_chop_my_data, PMF_TYPE_ELEMENT)

namespace {

// The pad callbacks receive just the pad; its parent is the element because init adds both pads to
// it.
PmfChopMyData *chop_of(PmfPad *pad) {
  return PMF_CHOP_MY_DATA(PMF_PAD_PARENT(pad));
}

// Chooses the size of the next buffer. Streaming thread.
void choose_next_size(PmfChopMyData *chop) {
  // All three limits are read in one locked section, so a property change cannot fall between
  // them. The random generator and next_size need no lock, as they belong to the streaming thread.
  pmf::object_lock(chop)->lock();
  const gint min_size = chop->min_size;
  // The properties are not checked against each other, so the maximum may be below the minimum. It
  // is then raised: with min 100 and max 50 every size is 100.
  const gint max_size = MAX(chop->max_size, min_size);
  const gint step_size = chop->step_size;
  pmf::object_lock(chop)->unlock();
  // The division rounds down, so the maximum is reached only if the span is a multiple of the
  // step. With min 10, max 25 and step 4 there are 15 / 4 = 3 steps, and the sizes are 10, 14, 18
  // and 22. The property range keeps step_size at 1 or more, so this never divides by zero.
  const gint steps = (max_size - min_size) / step_size;
  // The upper bound of g_rand_int_range is exclusive, hence the + 1. The result is at least
  // min_size and so never 0, which leaves 0 free to mean "not chosen yet".
  chop->next_size =
      static_cast<guint>(min_size + step_size * g_rand_int_range(chop->rand, 0, steps + 1));
  PMF_LOG_OBJECT(chop, "next buffer: %u bytes", chop->next_size);
}

// Pushes |size| bytes from the adapter. Streaming thread.
PmfFlowReturn push_bytes(PmfChopMyData *chop, guint size) {
  guint64 distance = 0;
  // Must be asked before bytes are taken, since taking them moves the adapter's position. The
  // distance counts the bytes between the input buffer that carried this timestamp and the current
  // position.
  const PmfClockTime timestamp = pmf_adapter_prev_timestamp(chop->adapter, &distance);
  PmfBuffer *buffer = pmf_adapter_take_buffer(chop->adapter, size);
  // The taken buffer may share its metadata with others, and this call may return a different
  // buffer, so the pointer is replaced.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  // Only a piece that begins exactly where an input buffer began keeps its timestamp. If a
  // 1000-byte input is cut into 400 and 600, the first piece gets the time and the second, at
  // distance 400, gets none.
  PMF_BUFFER_TIMESTAMP(buffer) = distance == 0 ? timestamp : PMF_CLOCK_TIME_NONE;
  PMF_BUFFER_DURATION(buffer) = PMF_CLOCK_TIME_NONE;
  // The pad's caps are guarded by the pad's own lock, not the element's; it is released before the
  // push, which runs downstream code.
  pmf::object_lock(chop->srcpad)->lock();
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(chop->srcpad));
  pmf::object_lock(chop->srcpad)->unlock();
  return pmf_pad_push(chop->srcpad, buffer);
}

// Streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfChopMyData *chop = chop_of(pad);
  pmf_adapter_push(chop->adapter, buffer);
  // Zero is left by reset, so this draws a size for the first data after a start, a flush or an
  // end of stream.
  if (chop->next_size == 0)
    choose_next_size(chop);
  // One input may give several buffers or none. With 1000 bytes kept and sizes 300, 500 and 250
  // drawn in turn, two buffers go out and 200 bytes wait; the size 250 stays in force for the next
  // call.
  while (pmf_adapter_available(chop->adapter) >= chop->next_size) {
    const PmfFlowReturn ret = push_bytes(chop, chop->next_size);
    // Drawn before the flow result is checked, so the size just used up is replaced even when the
    // push failed. Bytes not yet taken stay in the adapter.
    choose_next_size(chop);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// Forgets what was kept. Streaming thread, or the state change while no data flows.
void reset(PmfChopMyData *chop) {
  pmf_adapter_clear(chop->adapter);
  // Makes the next sink_chain draw again. The random generator is not reseeded, so the sequence of
  // sizes carries on.
  chop->next_size = 0;
}

// The rest goes out before the end of the stream; a flush drops it. Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfChopMyData *chop = chop_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      // After a sink_chain that returned OK, the rest is shorter than next_size, so this last
      // buffer may be smaller than "min-size".
      if (const guint left = pmf_adapter_available(chop->adapter)) {
        PMF_DEBUG_OBJECT(chop, "pushing the last %u bytes", left);
        push_bytes(chop, left);
      }
      reset(chop);
      break;
    case PMF_EVENT_FLUSH_STOP:
      reset(chop);
      break;
    default:
      break;
  }
  // Events are passed on after the handling above, so the last bytes travel ahead of the end of
  // stream.
  return pmf_pad_push_event(chop->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // Done before the parent's handler, so leftovers of an earlier run are gone by the time new data
  // can come in.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(PMF_CHOP_MY_DATA(element));
  return PMF_ELEMENT_CLASS(pmf_chop_my_data_parent_class)->change_state(element, transition);
}

// New limits count from the next draw; a size already in next_size is still used for one more
// buffer.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfChopMyData *chop = PMF_CHOP_MY_DATA(object);
  pmf::object_lock(chop)->lock();
  switch (prop_id) {
    case PROP_MAX_SIZE:
      chop->max_size = g_value_get_int(value);
      break;
    case PROP_MIN_SIZE:
      chop->min_size = g_value_get_int(value);
      break;
    case PROP_STEP_SIZE:
      chop->step_size = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(chop)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfChopMyData *chop = PMF_CHOP_MY_DATA(object);
  pmf::object_lock(chop)->lock();
  switch (prop_id) {
    case PROP_MAX_SIZE:
      g_value_set_int(value, chop->max_size);
      break;
    case PROP_MIN_SIZE:
      g_value_set_int(value, chop->min_size);
      break;
    case PROP_STEP_SIZE:
      g_value_set_int(value, chop->step_size);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(chop)->unlock();
}

// Nobody else holds the instance any more, so no lock is needed. The pads are not released here,
// since the element has owned them since pmf_element_add_pad.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfChopMyData *chop = PMF_CHOP_MY_DATA(object);
  g_object_unref(chop->adapter);
  g_rand_free(chop->rand);
  G_OBJECT_CLASS(pmf_chop_my_data_parent_class)->finalize(object);
}

}  // namespace

static void pmf_chop_my_data_class_init(PmfChopMyDataClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // The lower bound of 1 on all three properties matters to choose_next_size: it keeps the divisor
  // from being zero and the sizes positive.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_MAX_SIZE,
      g_param_spec_int("max-size", "max-size", "Maximum size of outgoing buffers", 1, G_MAXINT,
                       kDefaultMaxSize, flags));
  g_object_class_install_property(
      object_class, PROP_MIN_SIZE,
      g_param_spec_int("min-size", "min-size", "Minimum size of outgoing buffers", 1, G_MAXINT,
                       kDefaultMinSize, flags));
  g_object_class_install_property(
      object_class, PROP_STEP_SIZE,
      g_param_spec_int("step-size", "step-size", "Step increment for random buffer sizes", 1,
                       G_MAXINT, kDefaultStepSize, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Chop my data", "Generic",
                                       "Split up a stream into randomly-sized buffers",
                                       "Plumora developers");
}

// The guarded limits are written without the lock because the instance is not shared yet.
static void pmf_chop_my_data_init(PmfChopMyData *chop) PMF_NO_THREAD_SAFETY_ANALYSIS {
  chop->adapter = pmf_adapter_new();
  chop->rand = g_rand_new();
  chop->next_size = 0;
  chop->max_size = kDefaultMaxSize;
  chop->min_size = kDefaultMinSize;
  chop->step_size = kDefaultStepSize;

  chop->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(chop->sinkpad, sink_chain);
  pmf_pad_set_event_function(chop->sinkpad, sink_event);
  // The bytes are cut but not changed, so the element has no format demands of its own and leaves
  // caps questions to the neighbours on the other side.
  pmf_pad_set_getcaps_function(chop->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(chop->sinkpad, pmf_pad_proxy_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(chop), chop->sinkpad);

  chop->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(chop->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(chop), chop->srcpad);
}
