// "queue2": the thread boundary of queue_core.h with buffering messages and a store.

#include "plugins/elements/pmfqueue2.h"

#include "plugins/elements/queue_properties.h"

#include <pmf/cxx/private.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_queue2_debug);
#define PMF_CAT_DEFAULT pmf_queue2_debug

namespace {

using pmf::elements::Level;
using pmf::elements::QueueCore;
using pmf::elements::QueueSettings;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// In the order buffers, bytes and time: 100, 2097152 and two seconds. As in "queue", the same
// constant feeds the property defaults and the settings of each new instance.
constexpr Level kDefaultMax{100, 2 * 1024 * 1024, 2 * PMF_SECOND};

// Ids below kFirstOwnProperty belong to the properties shared with "queue", so these start right
// there. The buffering helpers are told only the id of PROP_USE_BUFFERING, so the low and high
// percent ids have to stay directly behind it.
enum {
  PROP_USE_BUFFERING = pmf::elements::kFirstOwnProperty,
  PROP_LOW_PERCENT,
  PROP_HIGH_PERCENT,
  PROP_TEMP_TEMPLATE,
  PROP_TEMP_LOCATION,
  PROP_TEMP_REMOVE,
  PROP_RING_BUFFER_MAX_SIZE
};

// Written by class init and handed to each core in instance init.
QueueCore::Signals queue2_signals;

// Valid from pmf_queue2_init, which stores the QueueCore, until finalize clears priv.
QueueCore &core_of(gpointer queue) {
  return *static_cast<QueueCore *>(PMF_QUEUE2(queue)->priv);
}

constexpr GParamFlags kReadWrite =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfQueue2Private.
using PmfQueue2Private = QueueCore;

G_DEFINE_TYPE_WITH_PRIVATE(PmfQueue2, pmf_queue2, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfQueue2, pmf_queue2, PmfQueue2Private)

static void pmf_queue2_finalize(GObject *object) {
  // Runs the core's destructor, which GObject would not do for private memory, and does so before
  // the parent's part of the element is torn down.
  pmf_queue2_private_delete(PMF_QUEUE2(object));
  PMF_QUEUE2(object)->priv = nullptr;
  G_OBJECT_CLASS(pmf_queue2_parent_class)->finalize(object);
}

static void pmf_queue2_set_property(GObject *object, guint prop_id, const GValue *value,
                                    GParamSpec *pspec) {
  QueueCore &core = core_of(object);
  // Three groups of ids are tried in turn: the shared ones here, then the buffering ones, then the
  // element's own in the switch.
  if (prop_id < pmf::elements::kFirstOwnProperty) {
    if (!pmf::elements::set_queue_property(core, prop_id, value))
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // The lambda clears this flag through its reference capture, so the warning about an unknown id
  // is given after change_settings has returned and not in the middle of a change.
  bool known = true;
  core.change_settings([&](QueueSettings &s) {
    // This return leaves only the lambda; the flag stays true because the helper has taken the id.
    if (pmf::elements::set_buffering_property(s.buffering, PROP_USE_BUFFERING, prop_id, value))
      return;
    switch (prop_id) {
      case PROP_TEMP_TEMPLATE: {
        // The string may be NULL, which must not be assigned to a C++ string, hence the test on
        // the next line.
        const gchar *name_template = g_value_get_string(value);
        s.temp_template = name_template ? name_template : "";
        break;
      }
      case PROP_TEMP_REMOVE:
        s.temp_remove = g_value_get_boolean(value);
        break;
      case PROP_RING_BUFFER_MAX_SIZE:
        s.ring_size = g_value_get_uint64(value);
        break;
      // "temp-location" would end here too, but it is installed as read-only, so GObject refuses
      // to set it before this function is called.
      default:
        known = false;
        break;
    }
  });
  if (!known)
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void pmf_queue2_get_property(GObject *object, guint prop_id, GValue *value,
                                    GParamSpec *pspec) {
  QueueCore &core = core_of(object);
  if (prop_id < pmf::elements::kFirstOwnProperty) {
    if (!pmf::elements::get_queue_property(core, prop_id, value))
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // Works on its own copy of the settings, so the values below cannot change while they are read.
  const QueueSettings settings = core.settings();
  if (pmf::elements::get_buffering_property(settings.buffering, PROP_USE_BUFFERING, prop_id, value))
    return;
  switch (prop_id) {
    case PROP_TEMP_TEMPLATE:
      // An empty template reads back as NULL, the value that stands for "disabled". The GValue
      // makes its own copy, so the string may go with the local settings.
      g_value_set_string(value,
                         settings.temp_template.empty() ? nullptr : settings.temp_template.c_str());
      break;
    case PROP_TEMP_LOCATION:
      // Unlike the template above, this string is handed over: the GValue takes ownership and
      // frees it with g_free.
      g_value_take_string(value, core.temp_location());
      break;
    case PROP_TEMP_REMOVE:
      g_value_set_boolean(value, settings.temp_remove);
      break;
    case PROP_RING_BUFFER_MAX_SIZE:
      g_value_set_uint64(value, settings.ring_size);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Going from PAUSED to NULL passes both transitions tested below, so close_store is called twice
// and has to accept a call when no store is open. It runs whatever the parent returned.
static PmfStateChangeReturn pmf_queue2_change_state(PmfElement *element,
                                                    PmfStateChange transition) {
  // The parent has to go first, since its handler is what deactivates the pads; closing the store
  // before that would take it from under a streaming thread.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_queue2_parent_class)->change_state(element, transition);
  // The store goes once both pads are inactive; the next run gets a new one.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY ||
      transition == PMF_STATE_CHANGE_READY_TO_NULL)
    core_of(element).close_store();
  return ret;
}

static void pmf_queue2_class_init(PmfQueue2Class *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);

  gobject_class->finalize = pmf_queue2_finalize;
  gobject_class->set_property = pmf_queue2_set_property;
  gobject_class->get_property = pmf_queue2_get_property;
  pmf::elements::install_queue_properties(gobject_class, kDefaultMax);
  // Installs the buffering group from this id on; the setter and getter pass the same first id,
  // and the three calls must agree.
  pmf::elements::install_buffering_properties(gobject_class, PROP_USE_BUFFERING);
  g_object_class_install_property(
      gobject_class, PROP_TEMP_TEMPLATE,
      g_param_spec_string("temp-template", "Temporary File Template",
                          "File template to store temporary files in, should contain directory "
                          "and XXXXXX. (NULL == disabled)",
                          nullptr, kReadWrite));
  g_object_class_install_property(
      gobject_class, PROP_TEMP_LOCATION,
      g_param_spec_string("temp-location", "Temporary File Location",
                          "Location of the temporary file made from temp-template", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_TEMP_REMOVE,
      g_param_spec_boolean("temp-remove", "Remove the Temporary File",
                           "Remove the temp-location after use", TRUE, kReadWrite));
  g_object_class_install_property(
      gobject_class, PROP_RING_BUFFER_MAX_SIZE,
      g_param_spec_uint64("ring-buffer-max-size", "Max. ring buffer size (bytes)",
                          "Max. amount of data in the ring buffer (bytes, 0 = disabled)", 0,
                          G_MAXUINT64, 0, kReadWrite));
  queue2_signals = pmf::elements::install_queue_signals(G_TYPE_FROM_CLASS(klass));

  element_class->change_state = pmf_queue2_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Queue 2", "Generic", "Simple data queue",
                                       "Plumora developers");
}

static void pmf_queue2_init(PmfQueue2 *queue) {
  // The last argument is true here and false in "queue"; otherwise both elements build the same
  // core.
  auto *core =
      pmf_queue2_private_new(queue, PMF_ELEMENT(queue), pmf_queue2_debug, queue2_signals, true);
  queue->priv = core;
  // Done before add_pads, so that the pads never work with limits other than the advertised ones.
  core->change_settings([](QueueSettings &settings) { settings.max = kDefaultMax; });
  core->add_pads(&sink_template, &src_template);
}
