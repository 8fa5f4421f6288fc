// "checksumsink": prints the timestamp and a hash of every buffer.

#include "plugins-teskor/pmf/debugutilsteskor/pmfchecksumsink.h"

#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/debugutilsteskor/checksum.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_checksum_sink_debug);
#define PMF_CAT_DEFAULT pmf_checksum_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_HASH };

// Serves both as the default in the property's description and as the field's first value, so the
// two cannot drift apart.
constexpr GChecksumType kDefaultHash = G_CHECKSUM_SHA1;

}  // namespace

G_DEFINE_TYPE(PmfChecksumSink, pmf_checksum_sink, PMF_TYPE_BASE_SINK)

namespace {

// Streaming thread, preroll lock held.
PmfFlowReturn render(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  PmfChecksumSink *checksumsink = PMF_CHECKSUM_SINK(sink);
  // The hash type is copied under the lock and the lock released before the digest is computed and
  // printed. A change of "hash" thus never waits for a large buffer, and it takes effect with the
  // next buffer rendered.
  pmf::object_lock(checksumsink)->lock();
  const GChecksumType hash = checksumsink->hash;
  pmf::object_lock(checksumsink)->unlock();
  // The digest is allocated by GLib; the smart pointer frees it when render returns.
  const pmf::GCharPtr digest(pmf::debugutilsteskor::buffer_checksum(hash, buffer));
  g_print("%" PMF_TIME_FORMAT " %s\n", PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)), digest.get());
  return PMF_FLOW_OK;
}

// The lock is taken inside the case, so the warning about an unknown id is given without holding
// it.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfChecksumSink *sink = PMF_CHECKSUM_SINK(object);
  switch (prop_id) {
    case PROP_HASH:
      pmf::object_lock(sink)->lock();
      sink->hash = static_cast<GChecksumType>(g_value_get_enum(value));
      pmf::object_lock(sink)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Reads the field under the same lock that render and set_property use.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfChecksumSink *sink = PMF_CHECKSUM_SINK(object);
  switch (prop_id) {
    case PROP_HASH:
      pmf::object_lock(sink)->lock();
      g_value_set_enum(value, sink->hash);
      pmf::object_lock(sink)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_checksum_sink_class_init(PmfChecksumSinkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_HASH,
      g_param_spec_enum("hash", "Hash", "Checksum type",
                        pmf::debugutilsteskor::checksum_type_get_type(), kDefaultHash,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  // Render is the one base sink method replaced here; no state is kept between buffers, so there
  // is nothing to set up or clear at start and stop.
  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->render = render;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Checksum sink", "Debug/Sink",
                                       "Calculates a checksum for buffers", "Plumora developers");
}

// The field is declared as guarded by the object lock, but no other thread can know the instance
// yet, so it is written without the lock and the analysis is switched off.
static void pmf_checksum_sink_init(PmfChecksumSink *sink) PMF_NO_THREAD_SAFETY_ANALYSIS {
  sink->hash = kDefaultHash;
  // Without clock synchronisation, buffers are hashed as they arrive instead of at their
  // timestamps.
  pmf_base_sink_set_sync(PMF_BASE_SINK(sink), FALSE);
}
