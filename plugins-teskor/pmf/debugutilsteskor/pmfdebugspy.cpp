// "debugspy": posts a checksum of every buffer passing through.

#include "plugins-teskor/pmf/debugutilsteskor/pmfdebugspy.h"

#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/debugutilsteskor/checksum.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_debug_spy_debug);
#define PMF_CAT_DEFAULT pmf_debug_spy_debug

namespace {

// ANY caps on both sides: the checksum is taken over raw bytes, so the format does not matter.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_SILENT, PROP_CHECKSUM_TYPE };

// Used both in the param specs and in init, which have to agree because GObject does not copy a
// plain spec default into the instance.
constexpr gboolean kDefaultSilent = FALSE;
constexpr GChecksumType kDefaultChecksumType = G_CHECKSUM_SHA1;

}  // namespace

// Kept outside the unnamed namespaces because pmf_debug_spy_get_type(), which it defines, is
// declared in the header for other files.
G_DEFINE_TYPE(PmfDebugSpy, pmf_debug_spy, PMF_TYPE_BASE_TRANSFORM)

namespace {

// Streaming thread; looks at the buffer only.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfDebugSpy *spy = PMF_DEBUG_SPY(trans);
  // Both settings are copied together and the lock is let go before hashing, so a large buffer
  // does not block a thread that reads or sets a property. A change made meanwhile counts from the
  // next buffer.
  pmf::object_lock(spy)->lock();
  const bool silent = spy->silent != FALSE;
  const GChecksumType type = spy->checksum_type;
  pmf::object_lock(spy)->unlock();
  // Tested ahead of the checksum, so a silent element spends no time on hashing.
  if (silent)
    return PMF_FLOW_OK;
  // digest owns the string and frees it on return, after the structure has been built from it.
  const pmf::GCharPtr digest(pmf::debugutilsteskor::buffer_checksum(type, buffer));
  // The fields are triples of name, type and value, ended by nullptr. Each type has to match the
  // width of its argument, because the values are read as varargs: the times and offsets are 64
  // bits wide, the size is a guint. Unset times or offsets are posted as they are.
  PmfStructure *structure = pmf_structure_new(
      "checksum", "checksum", G_TYPE_STRING, digest.get(), "timestamp", G_TYPE_UINT64,
      PMF_BUFFER_TIMESTAMP(buffer), "duration", G_TYPE_UINT64, PMF_BUFFER_DURATION(buffer),
      "offset", G_TYPE_UINT64, PMF_BUFFER_OFFSET(buffer), "offset_end", G_TYPE_UINT64,
      PMF_BUFFER_OFFSET_END(buffer), "size", G_TYPE_UINT, PMF_BUFFER_SIZE(buffer), "caps",
      PMF_TYPE_CAPS, PMF_BUFFER_CAPS(buffer), nullptr);
  // Posted before the function returns, hence before the base class can pass the buffer on: the
  // message for a buffer is on its way before downstream sees that buffer.
  pmf_element_post_message(PMF_ELEMENT(spy), pmf_message_new_element(PMF_OBJECT(spy), structure));
  return PMF_FLOW_OK;
}

// Both properties can be changed while data flows, as transform_ip reads them afresh for each
// buffer.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDebugSpy *spy = PMF_DEBUG_SPY(object);
  pmf::object_lock(spy)->lock();
  switch (prop_id) {
    case PROP_SILENT:
      spy->silent = g_value_get_boolean(value);
      break;
    case PROP_CHECKSUM_TYPE:
      spy->checksum_type = static_cast<GChecksumType>(g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(spy)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDebugSpy *spy = PMF_DEBUG_SPY(object);
  pmf::object_lock(spy)->lock();
  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean(value, spy->silent);
      break;
    case PROP_CHECKSUM_TYPE:
      g_value_set_enum(value, spy->checksum_type);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(spy)->unlock();
}

}  // namespace

static void pmf_debug_spy_class_init(PmfDebugSpyClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The strings are literals, so GObject may keep the pointers instead of copying them.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_SILENT,
      g_param_spec_boolean("silent", "Silent", "Produce verbose output ?", kDefaultSilent, flags));
  // The enum type comes from the checksum helper, which also computes the digest, so the property
  // offers the values registered there.
  g_object_class_install_property(
      object_class, PROP_CHECKSUM_TYPE,
      g_param_spec_enum("checksum-type", "Checksum Type", "Checksum algorithm to use",
                        pmf::debugutilsteskor::checksum_type_get_type(), kDefaultChecksumType,
                        flags));

  // transform_ip is the one method of the base class set here; how data gets in and out is left to
  // the base class.
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DebugSpy", "Filter/Analyzer/Debug",
                                       "Reports a checksum of the buffers passing through",
                                       "Plumora developers");
}

// Runs before another thread can know the instance, so the fields are set without the lock.
static void pmf_debug_spy_init(PmfDebugSpy *spy) PMF_NO_THREAD_SAFETY_ANALYSIS {
  spy->silent = kDefaultSilent;
  spy->checksum_type = kDefaultChecksumType;
  // Passthrough tells the base class that the data is not modified. This holds only as long as
  // transform_ip does no more than read the buffer; a change that writes to it would have to drop
  // this call.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(spy), TRUE);
}
