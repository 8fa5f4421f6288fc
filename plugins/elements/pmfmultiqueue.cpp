// "multiqueue": the streams of multiqueue_core.h behind request pads.

#include "plugins/elements/pmfmultiqueue.h"

#include "plugins/elements/multiqueue_core.h"
#include "plugins/elements/queue_properties.h"

#include <pmf/cxx/private.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_multi_queue_debug);
#define PMF_CAT_DEFAULT pmf_multi_queue_debug

namespace {

using pmf::elements::MultiQueue;
using pmf::elements::MultiQueueSettings;

// Only this template can be requested. The pad made from it brings its source pad along, which is
// why src_template below is a sometimes template and not a second request one.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// The fields are buffers, bytes, time, in another order than the property ids. The values serve
// twice, as defaults in the property specs and as the limits set by the instance init, so a new
// element has what its specs announce. 10 * 1024 * 1024 gives 10485760 bytes.
constexpr pmf::elements::Level kDefaultMax{5, 10 * 1024 * 1024, 2 * PMF_SECOND};

// The buffering helpers are handed PROP_USE_BUFFERING alone and have to find the low and high
// percent ids from it, so these three must stay adjacent and in this order: 4, 5 and 6 as the list
// stands.
enum {
  PROP_0,
  PROP_MAX_SIZE_BYTES,
  PROP_MAX_SIZE_BUFFERS,
  PROP_MAX_SIZE_TIME,
  PROP_USE_BUFFERING,
  PROP_LOW_PERCENT,
  PROP_HIGH_PERCENT,
  PROP_SYNC_BY_RUNNING_TIME
};

// Filled by class_init, which GObject runs before the first instance init, so a core is built with
// signal ids that are already registered.
MultiQueue::Signals multi_queue_signals;

// The C header keeps the core as a plain gpointer so that it need not know the C++ type; the cast
// back is made here. Usable from the instance init until finalize clears the pointer.
MultiQueue &core_of(gpointer multiqueue) {
  return *static_cast<MultiQueue *>(PMF_MULTI_QUEUE(multiqueue)->priv);
}

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfMultiQueuePrivate.
using PmfMultiQueuePrivate = MultiQueue;

// GObject only reserves zeroed memory for the private structure and runs no constructor. The C++
// object therefore has to be built by private_new in the instance init and destroyed by
// private_delete in finalize.
G_DEFINE_TYPE_WITH_PRIVATE(PmfMultiQueue, pmf_multi_queue, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfMultiQueue, pmf_multi_queue, PmfMultiQueuePrivate)

static void pmf_multi_queue_finalize(GObject *object) {
  // The core was built with a pointer to the element, so it goes while the element still exists;
  // the parent's finalize comes last.
  pmf_multi_queue_private_delete(PMF_MULTI_QUEUE(object));
  PMF_MULTI_QUEUE(object)->priv = nullptr;
  G_OBJECT_CLASS(pmf_multi_queue_parent_class)->finalize(object);
}

static void pmf_multi_queue_set_property(GObject *object, guint prop_id, const GValue *value,
                                         GParamSpec *pspec) {
  MultiQueue &core = core_of(object);
  // Works on a copy: one field changes and the whole set goes back through set_settings, so the
  // other settings keep their values.
  MultiQueueSettings settings = core.settings();
  // True means that the id was a buffering one and the copy is updated, so the switch is skipped
  // and control goes straight to set_settings.
  if (!pmf::elements::set_buffering_property(settings.buffering, PROP_USE_BUFFERING, prop_id,
                                             value)) {
    switch (prop_id) {
      case PROP_MAX_SIZE_BYTES:
        settings.max.bytes = g_value_get_uint(value);
        break;
      case PROP_MAX_SIZE_BUFFERS:
        settings.max.buffers = g_value_get_uint(value);
        break;
      case PROP_MAX_SIZE_TIME:
        settings.max.time = g_value_get_uint64(value);
        break;
      case PROP_SYNC_BY_RUNNING_TIME:
        settings.sync_by_running_time = g_value_get_boolean(value);
        break;
      default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        // Leaves before set_settings, so an unknown id does not touch the core.
        return;
    }
  }
  core.set_settings(settings);
}

static void pmf_multi_queue_get_property(GObject *object, guint prop_id, GValue *value,
                                         GParamSpec *pspec) {
  const MultiQueueSettings settings = core_of(object).settings();
  if (pmf::elements::get_buffering_property(settings.buffering, PROP_USE_BUFFERING, prop_id, value))
    return;
  switch (prop_id) {
    case PROP_MAX_SIZE_BYTES:
      g_value_set_uint(value, settings.max.bytes);
      break;
    case PROP_MAX_SIZE_BUFFERS:
      g_value_set_uint(value, settings.max.buffers);
      break;
    case PROP_MAX_SIZE_TIME:
      g_value_set_uint64(value, settings.max.time);
      break;
    case PROP_SYNC_BY_RUNNING_TIME:
      g_value_set_boolean(value, settings.sync_by_running_time);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

static PmfPad *pmf_multi_queue_request_new_pad(PmfElement *element, PmfPadTemplate *templ,
                                               const gchar *name) {
  // The caller's template describes the sink pad only. The one for the source pad is looked up by
  // name in the class, so this string must match the name in src_template.
  PmfPadTemplate *src = pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(element), "src%d");
  return core_of(element).add_stream(templ, src, name);
}

static void pmf_multi_queue_release_pad(PmfElement *element, PmfPad *pad) {
  core_of(element).remove_stream(pad);
}

static void pmf_multi_queue_class_init(PmfMultiQueueClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);

  gobject_class->finalize = pmf_multi_queue_finalize;
  gobject_class->set_property = pmf_multi_queue_set_property;
  gobject_class->get_property = pmf_multi_queue_get_property;
  g_object_class_install_property(gobject_class, PROP_MAX_SIZE_BYTES,
                                  pmf::elements::max_size_bytes_spec(kDefaultMax.bytes));
  g_object_class_install_property(gobject_class, PROP_MAX_SIZE_BUFFERS,
                                  pmf::elements::max_size_buffers_spec(kDefaultMax.buffers));
  g_object_class_install_property(gobject_class, PROP_MAX_SIZE_TIME,
                                  pmf::elements::max_size_time_spec(kDefaultMax.time));
  pmf::elements::install_buffering_properties(gobject_class, PROP_USE_BUFFERING);
  g_object_class_install_property(
      gobject_class, PROP_SYNC_BY_RUNNING_TIME,
      g_param_spec_boolean("sync-by-running-time", "Sync By Running Time",
                           "Synchronize deactivated or not-linked streams by running time", FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  const pmf::elements::QueueCore::Signals signals =
      pmf::elements::install_queue_signals(G_TYPE_FROM_CLASS(klass));
  // Filled by position, underrun before overrun.
  multi_queue_signals = {signals.underrun, signals.overrun};

  element_class->request_new_pad = pmf_multi_queue_request_new_pad;
  element_class->release_pad = pmf_multi_queue_release_pad;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "MultiQueue", "Generic",
                                       "Multiple data queue", "Plumora developers");
}

static void pmf_multi_queue_init(PmfMultiQueue *multiqueue) {
  auto *core = pmf_multi_queue_private_new(multiqueue, PMF_ELEMENT(multiqueue),
                                           pmf_multi_queue_debug, multi_queue_signals);
  multiqueue->priv = core;
  // Starts from the defaults of MultiQueueSettings and replaces the limits only; the buffering and
  // sync settings stay as that type initialises them.
  MultiQueueSettings settings;
  settings.max = kDefaultMax;
  core->set_settings(settings);
}
