// "queue": the thread boundary of queue_core.h, data kept in memory.

#include "plugins/elements/pmfqueue.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include "plugins/elements/queue_properties.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_queue_debug);
#define PMF_CAT_DEFAULT pmf_queue_debug

namespace {

using pmf::elements::Level;
using pmf::elements::QueueCore;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// In the order buffers, bytes and time: 200, 10485760 and one second. Class init shows them as the
// property defaults and instance init applies them, so both read this one constant to stay in
// step.
constexpr Level kDefaultMax{200, 10 * 1024 * 1024, PMF_SECOND};

// Filled in class init, which GObject runs before the first instance init, where each core is
// handed these signals.
QueueCore::Signals queue_signals;

// The header keeps priv as a bare pointer, so this cast holds only because pmf_queue_init stores a
// QueueCore there. It must not be used once finalize has cleared the pointer.
QueueCore &core_of(gpointer queue) {
  return *static_cast<QueueCore *>(PMF_QUEUE(queue)->priv);
}

}  // namespace

GType pmf_queue_leaky_get_type(void) {
  // Static because GLib keeps pointing at a registered table instead of copying it; the zero entry
  // marks its end.
  static const GEnumValue values[] = {
      {PMF_QUEUE_NO_LEAK, "Not Leaky", "no"},
      {PMF_QUEUE_LEAK_UPSTREAM, "Leaky on upstream (new buffers)", "upstream"},
      {PMF_QUEUE_LEAK_DOWNSTREAM, "Leaky on downstream (old buffers)", "downstream"},
      {0, nullptr, nullptr}};
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfQueueLeaky", values);
}

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfQueuePrivate.
using PmfQueuePrivate = QueueCore;

// GObject only reserves zeroed memory for the private part; the core's constructor and destructor
// have to be run through pmf_queue_private_new and pmf_queue_private_delete.
G_DEFINE_TYPE_WITH_PRIVATE(PmfQueue, pmf_queue, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfQueue, pmf_queue, PmfQueuePrivate)

static void pmf_queue_finalize(GObject *object) {
  // The core goes before the parent's finalize, while the element it was built on still exists.
  pmf_queue_private_delete(PMF_QUEUE(object));
  PMF_QUEUE(object)->priv = nullptr;
  G_OBJECT_CLASS(pmf_queue_parent_class)->finalize(object);
}

static void pmf_queue_set_property(GObject *object, guint prop_id, const GValue *value,
                                   GParamSpec *pspec) {
  // A false result means that the id is not one of the shared queue properties.
  if (!pmf::elements::set_queue_property(core_of(object), prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void pmf_queue_get_property(GObject *object, guint prop_id, GValue *value,
                                   GParamSpec *pspec) {
  if (!pmf::elements::get_queue_property(core_of(object), prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void pmf_queue_class_init(PmfQueueClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);

  gobject_class->finalize = pmf_queue_finalize;
  gobject_class->set_property = pmf_queue_set_property;
  gobject_class->get_property = pmf_queue_get_property;
  pmf::elements::install_queue_properties(gobject_class, kDefaultMax);
  queue_signals = pmf::elements::install_queue_signals(G_TYPE_FROM_CLASS(klass));

  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Queue", "Generic", "Simple data queue",
                                       "Plumora developers");
}

static void pmf_queue_init(PmfQueue *queue) {
  auto *core =
      pmf_queue_private_new(queue, PMF_ELEMENT(queue), pmf_queue_debug, queue_signals, false);
  queue->priv = core;
  // The limits are in place before the pads exist, so no data can arrive under other ones.
  core->change_settings([](pmf::elements::QueueSettings &settings) { settings.max = kDefaultMax; });
  core->add_pads(&sink_template, &src_template);
}
