// "capsfilter": negotiation narrowed to the caps of a property. Caps set while data flows
// apply from the next buffer upstream allocates: its allocation is answered with a buffer of
// the new caps, which upstream takes up (renegotiating) where it can convert to them.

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
  // The object lock guards both: "caps", never NULL; and the caps upstream is asked to switch
  // to after "caps" changed under negotiated caps it excludes (NULL: none).
  pmf::CapsRef filter;
  pmf::CapsRef suggest;
  // The base class's allocation function of the sink pad, which this one goes on to.
  PmfPadBufferAllocFunction parent_alloc = nullptr;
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

// Streaming thread: upstream asks for a buffer of |caps|. After the filter changed, one of
// the caps the filter now names answers (upstream takes them up or keeps to its own).
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  PmfCapsFilter *filter = PMF_CAPSFILTER(PMF_PAD_PARENT(pad));
  pmf::CapsRef suggest;
  {
    pmf::MutexGuard guard(pmf::object_lock(filter));
    if (filter->priv->suggest && caps && pmf_caps_is_equal(caps, filter->priv->suggest.get()))
      filter->priv->suggest.reset();  // upstream has taken them up
    suggest = filter->priv->suggest;
  }
  if (suggest && caps) {
    PMF_DEBUG_OBJECT(filter, "asking upstream for %P instead of %P", suggest.get(), caps);
    *buf = pmf_buffer_new_and_alloc(size);
    PMF_BUFFER_OFFSET(*buf) = offset;
    pmf_buffer_set_caps(*buf, suggest.get());
    return PMF_FLOW_OK;
  }
  return filter->priv->parent_alloc(pad, offset, size, caps, buf);
}

// Fixates each open field of |want| where the negotiated |had| says, else on its first
// possibility.
void fixate_like(PmfStructure *want, const PmfStructure *had) {
  for (gint i = 0; i < pmf_structure_n_fields(want); i++) {
    const gchar *name = pmf_structure_nth_field_name(want, guint(i));
    const GValue *value = pmf_structure_get_value(want, name);
    if (pmf_value_is_fixed(value))
      continue;
    GValue fixed = G_VALUE_INIT;
    const GValue *before = pmf_structure_get_value(had, name);
    if (!(before && pmf_value_is_fixed(before) && pmf_value_intersect(&fixed, value, before)) &&
        !pmf_value_fixate(&fixed, value))
      continue;
    pmf_structure_set_value(want, name, &fixed);
    g_value_unset(&fixed);
  }
}

// The caps to ask upstream for once the filter is |updated|: none while the negotiated caps
// of the sink pad still pass it; else the first format upstream can give that the filter
// leaves, its open fields kept as negotiated where they may stay.
pmf::CapsRef suggestion(PmfCapsFilter *filter, PmfCaps *updated) {
  PmfPad *sinkpad = PMF_BASE_TRANSFORM_SINK_PAD(filter);
  pmf::CapsRef nego;
  {
    pmf::MutexGuard guard(pmf::object_lock(sinkpad));
    nego = pmf::CapsRef(pmf::kNewRef, PMF_PAD_CAPS(sinkpad));
  }
  if (!nego || pmf_caps_is_any(updated) || pmf_caps_can_intersect(nego.get(), updated))
    return {};
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps_reffed(sinkpad));
  if (!peer)
    return {};
  pmf::CapsRef possible(pmf::kAdopt, pmf_caps_intersect(peer.get(), updated));
  if (pmf_caps_is_empty(possible.get()))
    return {};
  pmf::CapsRef first(pmf::kAdopt, pmf_caps_copy(possible.get()));
  pmf_caps_truncate(first.get());
  fixate_like(pmf_caps_get_structure(first.get(), 0), pmf_caps_get_structure(nego.get(), 0));
  if (!pmf_caps_is_fixed(first.get()))
    return {};
  return first;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCapsFilter *filter = PMF_CAPSFILTER(object);
  switch (prop_id) {
    case PROP_CAPS: {
      const auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value));
      pmf::CapsRef updated(pmf::kAdopt, caps ? pmf_caps_copy(caps) : pmf_caps_new_any());
      pmf::CapsRef suggest = suggestion(filter, updated.get());
      {
        pmf::MutexGuard guard(pmf::object_lock(filter));
        std::swap(filter->priv->filter, updated);
        std::swap(filter->priv->suggest, suggest);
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
  PmfPad *sinkpad = PMF_BASE_TRANSFORM_SINK_PAD(filter);
  filter->priv->parent_alloc = PMF_PAD_BUFFERALLOCFUNC(sinkpad);
  pmf_pad_set_bufferalloc_function(sinkpad, buffer_alloc);
  pmf_base_transform_set_gap_aware(PMF_BASE_TRANSFORM(filter), TRUE);
}
