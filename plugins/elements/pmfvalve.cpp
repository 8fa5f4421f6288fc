// "valve": lets the stream through or drops it, as "drop" says.

#include "plugins/elements/pmfvalve.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_valve_debug);
#define PMF_CAT_DEFAULT pmf_valve_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so PROP_0 only keeps "drop" from getting it.
enum { PROP_0, PROP_DROP };

// Used both as the declared default of "drop" and as the field's first value in pmf_valve_init, so
// the two cannot disagree.
constexpr gboolean kDefaultDrop = FALSE;

}  // namespace

G_DEFINE_TYPE(PmfValve, pmf_valve, PMF_TYPE_ELEMENT)

namespace {

PmfValve *valve_of(PmfPad *pad) {
  return PMF_VALVE(PMF_PAD_PARENT(pad));
}

// Reads atomically because the property may be set from another thread while the streaming thread
// runs. Each handler asks once per item, so a change takes effect from the next buffer, event or
// allocation on.
bool dropping(PmfValve *valve) {
  return g_atomic_int_get(&valve->drop) != 0;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfValve *valve = valve_of(pad);
  if (dropping(valve)) {
    PMF_LOG_OBJECT(valve, "dropping buffer %p", static_cast<void *>(buffer));
    // The chain function owns the buffer; one that is not pushed on has to be released here.
    pmf_buffer_unref(buffer);
    g_atomic_int_set(&valve->discont, 1);
    // OK keeps upstream streaming, so data still arrives when the valve opens again.
    return PMF_FLOW_OK;
  }
  // Tests and clears the mark in one atomic step, so one gap marks one buffer. With buffers 2 and
  // 3 of 5 dropped, both set discont to 1; buffer 4 swaps it back to 0 and gets the flag, and
  // buffer 5 finds 0 and passes unchanged.
  if (g_atomic_int_compare_and_exchange(&valve->discont, 1, 0)) {
    // May return a different buffer, so only the result may be used from here on.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  }
  return pmf_pad_push(valve->srcpad, buffer);
}

// Downstream events stop at a closed valve, as the data does.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfValve *valve = valve_of(pad);
  if (dropping(valve)) {
    PMF_DEBUG_OBJECT(valve, "dropping %s event", PMF_EVENT_TYPE_NAME(event));
    pmf_event_unref(event);
    // Reports the event as handled. It is not kept, so opening the valve later does not replay it,
    // and discont stays as it was.
    return TRUE;
  }
  return pmf_pad_push_event(valve->srcpad, event);
}

// While dropping, upstream allocates its own buffers: they go nowhere.
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  PmfValve *valve = valve_of(pad);
  // Returns before downstream is asked and leaves *buf as the caller set it.
  if (dropping(valve))
    return PMF_FLOW_OK;
  return pmf_pad_alloc_buffer(valve->srcpad, offset, static_cast<gint>(size), caps, buf);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_DROP:
      // A buffer that chain has already checked still goes out after this store.
      g_atomic_int_set(&PMF_VALVE(object)->drop, g_value_get_boolean(value) ? 1 : 0);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_DROP:
      g_value_set_boolean(value, dropping(PMF_VALVE(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_valve_class_init(PmfValveClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_DROP,
      g_param_spec_boolean("drop", "Drop", "Whether to drop buffers and events or let them through",
                           kDefaultDrop,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Valve element", "Filter",
                                       "Drops buffers and events or lets them through",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_valve_init(PmfValve *valve) {
  // Plain stores suffice here, as no other thread knows the instance yet.
  valve->drop = kDefaultDrop;
  valve->discont = 0;

  valve->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(valve->sinkpad, chain);
  pmf_pad_set_event_function(valve->sinkpad, sink_event);
  pmf_pad_set_bufferalloc_function(valve->sinkpad, buffer_alloc);
  // Caps functions do not look at "drop", so a closed valve still negotiates.
  pmf_pad_set_getcaps_function(valve->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(valve->sinkpad, pmf_pad_proxy_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(valve), valve->sinkpad);

  valve->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(valve->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(valve), valve->srcpad);
}
