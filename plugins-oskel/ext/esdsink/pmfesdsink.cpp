// "esdsink": the EsounD sink, registered without a daemon to play to.

#include "plugins-oskel/ext/esdsink/pmfesdsink.h"

#include <glib/gi18n-lib.h>

// Implements an audio sink whose open step posts an error and fails. The class setup hooks these
// functions into the GObject, base sink and audio sink classes, and the instance setup gives the
// descriptors and the host their first values. The host string is shared between threads under the
// object lock.
PMF_DEBUG_CATEGORY(esd_debug);
#define PMF_CAT_DEFAULT esd_debug

namespace {

// The 8-bit format names no endianness, since a single byte has no order, and takes either sign;
// 16-bit samples must be signed and in native order.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 16, depth = (int) 16, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/x-raw-int, signed = (boolean) { true, false }, width = (int) 8, "
                    "depth = (int) 8, rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]"));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_HOST };

}  // namespace

G_DEFINE_TYPE(PmfEsdSink, pmf_esdsink, PMF_TYPE_AUDIO_SINK)

namespace {

// State-changing thread: there is no daemon client here, so no connection can be made.
gboolean open(PmfAudioSink *asink) noexcept {
  PmfEsdSink *esdsink = PMF_ESDSINK(asink);
  PMF_DEBUG_OBJECT(esdsink, "open");
  // The first text is translated for the user, the second is debug detail.
  PMF_ELEMENT_ERROR(esdsink, RESOURCE, OPEN_WRITE,
                    (_("Could not establish connection to sound server")), ("no EsounD support"));
  return FALSE;
}

gboolean close(PmfAudioSink *asink) noexcept {
  PmfEsdSink *esdsink = PMF_ESDSINK(asink);
  PMF_DEBUG_OBJECT(esdsink, "close");
  // Clearing the pointer after the unref keeps a second close, or finalize, from dropping the same
  // reference twice.
  if (esdsink->cur_caps)
    pmf_caps_unref(esdsink->cur_caps);
  esdsink->cur_caps = nullptr;
  esdsink->ctrl_fd = -1;
  return TRUE;
}

PmfCaps *getcaps(PmfBaseSink *bsink) noexcept {
  PmfEsdSink *esdsink = PMF_ESDSINK(bsink);
  if (esdsink->ctrl_fd >= 0 && esdsink->cur_caps) {
    PMF_LOG_OBJECT(esdsink, "returning %" PMF_PTR_FORMAT, esdsink->cur_caps);
    // The caller gets a reference of its own, while cur_caps keeps the element's.
    return pmf_caps_ref(esdsink->cur_caps);
  }
  PMF_LOG_OBJECT(esdsink, "getcaps called, returning template caps");
  return nullptr;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfEsdSink *esdsink = PMF_ESDSINK(object);
  switch (prop_id) {
    case PROP_HOST:
      // Freeing and replacing happen under one lock, so get_property cannot copy a string that was
      // just freed. A NULL value leaves the host NULL.
      pmf::object_lock(esdsink)->lock();
      g_free(esdsink->host);
      esdsink->host = g_value_dup_string(value);
      pmf::object_lock(esdsink)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfEsdSink *esdsink = PMF_ESDSINK(object);
  switch (prop_id) {
    case PROP_HOST:
      pmf::object_lock(esdsink)->lock();
      // The value takes its own copy, so it stays valid once the lock is released.
      g_value_set_string(value, esdsink->host);
      pmf::object_lock(esdsink)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Runs once the last reference is gone, so the host is freed without the lock. The parent's
// finalize comes last because the instance must not be touched after it.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfEsdSink *esdsink = PMF_ESDSINK(object);
  if (esdsink->cur_caps)
    pmf_caps_unref(esdsink->cur_caps);
  g_free(esdsink->host);
  G_OBJECT_CLASS(pmf_esdsink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_esdsink_class_init(PmfEsdSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host", "The host running the esound daemon", nullptr,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Esound audio sink", "Sink/Audio",
                                       "Plays audio to an esound server",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_SINK_CLASS(klass)->get_caps = getcaps;
  PmfAudioSinkClass *audiosink_class = PMF_AUDIO_SINK_CLASS(klass);
  audiosink_class->open = open;
  audiosink_class->close = close;
}

static void pmf_esdsink_init(PmfEsdSink *esdsink) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject zero-fills instances and 0 is a valid descriptor: left at 0, ctrl_fd would pass the >=
  // 0 test in getcaps.
  esdsink->fd = -1;
  esdsink->ctrl_fd = -1;
  // The copy is needed because the host is later released with g_free; with ESPEAKER unset,
  // g_strdup passes the NULL through.
  esdsink->host = g_strdup(g_getenv("ESPEAKER"));
}
