// "capsfilter": negotiation narrowed to the caps of a property.

#include "plugins/elements/pmfcapsfilter.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_capsfilter_debug);
#define PMF_CAT_DEFAULT pmf_capsfilter_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_CAPS };

}  // namespace

struct _PmfCapsFilterPrivate {
  pmf::CapsRef filter;  // "caps", never NULL; guarded by the object lock
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfCapsFilter, pmf_capsfilter, PMF_TYPE_BASE_TRANSFORM)
PMF_DEFINE_CXX_PRIVATE(PmfCapsFilter, pmf_capsfilter, PmfCapsFilterPrivate)

namespace {

pmf::CapsRef filter_caps(PmfCapsFilter *filter) {
  pmf::MutexGuard guard(pmf::object_lock(filter));
  return filter->priv->filter;
}

PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps) noexcept {
  pmf::CapsRef filter = filter_caps(PMF_CAPSFILTER(trans));
  PmfCaps *result = pmf_caps_intersect(caps, filter.get());
  PMF_LOG_OBJECT(trans, "%P through %P gives %P", caps, filter.get(), result);
  return result;
}

// Buffers with caps pass untouched; a buffer without caps is given caps, which needs a
// buffer of ours.
void before_transform(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  pmf_base_transform_set_passthrough(trans, PMF_BUFFER_CAPS(buffer) != nullptr);
}

PmfFlowReturn prepare_output_buffer(PmfBaseTransform *trans, PmfBuffer *input, gint, PmfCaps *caps,
                                    PmfBuffer **buf) noexcept {
  pmf::CapsRef outcaps(pmf::kNewRef, caps);
  if (!outcaps) {
    pmf::CapsRef filter = filter_caps(PMF_CAPSFILTER(trans));
    if (!pmf_caps_is_fixed(filter.get())) {
      pmf::GCharPtr text(pmf_caps_to_string(filter.get()));
      PMF_ELEMENT_ERROR(trans, STREAM, FORMAT, ("The filter caps do not name one output format"),
                        ("buffers without caps, and the filter caps %s are not fixed", text.get()));
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    outcaps = filter;
  }
  PmfBuffer *out = pmf_buffer_make_metadata_writable(pmf_buffer_ref(input));
  pmf_buffer_set_caps(out, outcaps.get());
  *buf = out;
  return PMF_FLOW_OK;
}

PmfFlowReturn transform_ip(PmfBaseTransform *, PmfBuffer *) noexcept {
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCapsFilter *filter = PMF_CAPSFILTER(object);
  switch (prop_id) {
    case PROP_CAPS: {
      const auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value));
      pmf::CapsRef updated(pmf::kAdopt, caps ? pmf_caps_copy(caps) : pmf_caps_new_any());
      {
        pmf::MutexGuard guard(pmf::object_lock(filter));
        std::swap(filter->priv->filter, updated);
      }
      PMF_DEBUG_OBJECT(filter, "filter caps are now %P", filter_caps(filter).get());
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_CAPS:
      g_value_set_boxed(value, filter_caps(PMF_CAPSFILTER(object)).get());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_capsfilter_private_delete(PMF_CAPSFILTER(object));
  G_OBJECT_CLASS(pmf_capsfilter_parent_class)->finalize(object);
}

}  // namespace

static void pmf_capsfilter_class_init(PmfCapsFilterClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Filter caps", "The only caps that may pass (NULL: any caps)",
                         PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Caps filter", "Generic",
                                       "Passes data unchanged, limiting the formats it carries",
                                       "Plumora developers");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->before_transform = before_transform;
  trans_class->prepare_output_buffer = prepare_output_buffer;
  trans_class->transform_ip = transform_ip;
}

static void pmf_capsfilter_init(PmfCapsFilter *filter) {
  filter->priv = pmf_capsfilter_private_new(filter);
  filter->priv->filter = pmf::CapsRef(pmf::kAdopt, pmf_caps_new_any());
  pmf_base_transform_set_gap_aware(PMF_BASE_TRANSFORM(filter), TRUE);
}
