// "gaussianblur": Gaussian blur, or sharpening, of the luma of AYUV video.

#include "plugins-teskor/pmf/strelmeffects/pmfgaussianblur.h"

#include "plugins-teskor/pmf/strelmeffects/gaussblur_process.h"
#include "plugins-teskor/pmf/strelmeffects/strelmeffects_caps.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/video/videocomponent.h>

#include <cstring>
#include <optional>

// Created by pmf_gauss_blur_plugin_init.
PMF_DEBUG_CATEGORY(pmf_gaussian_blur_debug);
#define PMF_CAT_DEFAULT pmf_gaussian_blur_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_STRELM_AYUV_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_STRELM_AYUV_CAPS));

enum { PROP_0, PROP_SIGMA };

// Not 0, so a new element starts out blurring, and the init function has no passthrough to set.
constexpr gdouble kDefaultSigma = 1.2;

}  // namespace

// Held apart from the instance struct because std::optional needs its constructor and destructor
// run, which GObject does not do for the instance memory it allocates. The init function creates
// it and finalize deletes it.
struct _PmfGaussianBlurPrivate {
  // The blur of the last sigma a frame had, with its work rows: streaming thread.
  std::optional<pmf::strelmeffects::GaussianBlur> blur;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfGaussianBlur, pmf_gaussian_blur, PMF_TYPE_VIDEO_FILTER)
PMF_DEFINE_CXX_PRIVATE(PmfGaussianBlur, pmf_gaussian_blur, PmfGaussianBlurPrivate)

namespace {

using pmf::MutexGuard;

// Frames pass untouched at sigma 0. Any thread.
void update_passthrough(PmfGaussianBlur *self) {
  // The lock covers only the comparison and is released before the call into the base class. A
  // sigma of -0.0 compares equal to 0.0 and passes frames through as well.
  bool unchanged;
  {
    MutexGuard guard(pmf::object_lock(self));
    unchanged = self->sigma == 0.0;
  }
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), unchanged);
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfGaussianBlur *self = PMF_GAUSSIAN_BLUR(trans);
  // Component 0 is the one transform blurs, and GaussianBlur works on 8-bit samples, so other
  // depths are refused. The depth is asked for only after the caps were parsed.
  if (!pmf_video_format_parse_caps(incaps, &self->format, &self->width, &self->height) ||
      pmf_video_format_get_component_depth(self->format, 0) != 8) {
    PMF_WARNING_OBJECT(self, "cannot take caps %P", incaps);
    // Puts the element back to not negotiated, which transform tests before it uses the size.
    self->format = PMF_VIDEO_FORMAT_UNKNOWN;
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfGaussianBlur *self = PMF_GAUSSIAN_BLUR(trans);
  if (self->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = guint(pmf_video_format_get_size(self->format, self->width, self->height));
  // Both the copy of the frame and the blur rely on this check: memcpy moves size bytes whatever
  // the buffers hold. Larger buffers are accepted, and only their first size bytes are used.
  if (PMF_BUFFER_SIZE(inbuf) < size || PMF_BUFFER_SIZE(outbuf) < size) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes into %u, expected %u", PMF_BUFFER_SIZE(inbuf),
                       PMF_BUFFER_SIZE(outbuf), size));
    return PMF_FLOW_ERROR;
  }
  // One copy of sigma serves the whole frame, so the comparison, the rebuild and the blur agree
  // even if the property changes meanwhile.
  gdouble sigma;
  {
    MutexGuard guard(pmf::object_lock(self));
    sigma = self->sigma;
  }
  std::optional<pmf::strelmeffects::GaussianBlur> &blur = self->priv->blur;
  // The weights depend on sigma alone, so they are rebuilt only when it changes; otherwise the
  // work rows are reused too. For 1.2 the radius is ceil(3.6) = 4, which makes 5 weights and 9
  // rows. The sign counts in the comparison: going from 1.2 to -1.2 rebuilds, since one blurs and
  // the other sharpens. A sigma that is changed for every frame costs a rebuild for every frame.
  if (!blur || blur->sigma() != sigma)
    blur.emplace(sigma);
  // Alpha and chroma as they came, the luma blurred over them.
  std::memcpy(PMF_BUFFER_DATA(outbuf), PMF_BUFFER_DATA(inbuf), size);
  // Two views of the same component, one in each buffer. The blur reads from the input buffer and
  // not from the copy just made, because run must not have its output lying over its input.
  PmfVideoComponent in, out;
  pmf_video_component_init(&in, self->format, 0, self->width, self->height, PMF_BUFFER_DATA(inbuf));
  pmf_video_component_init(&out, self->format, 0, self->width, self->height,
                           PMF_BUFFER_DATA(outbuf));
  // Has to come after the copy, which would otherwise put the original luma back over the result.
  blur->run(in, out);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfGaussianBlur *self = PMF_GAUSSIAN_BLUR(object);
  switch (prop_id) {
    // The guard lives in its own block so that the lock is free again when update_passthrough
    // takes it; a guard over the whole function, as in get_property, would lock it twice.
    case PROP_SIGMA: {
      MutexGuard guard(pmf::object_lock(self));
      self->sigma = g_value_get_double(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  update_passthrough(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfGaussianBlur *self = PMF_GAUSSIAN_BLUR(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_SIGMA:
      g_value_set_double(value, self->sigma);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private part goes first, while the instance still exists; the parent's finalize must
  // follow, as it releases what the base classes hold.
  pmf_gaussian_blur_private_delete(PMF_GAUSSIAN_BLUR(object));
  G_OBJECT_CLASS(pmf_gaussian_blur_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gaussian_blur_class_init(PmfGaussianBlurClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // The range bounds the work for each frame: at 20 or -20 the radius is 60, so each output row
  // sums 121 rows and GaussianBlur keeps 61 weights.
  g_object_class_install_property(
      object_class, PROP_SIGMA,
      g_param_spec_double(
          "sigma", "Sigma", "Sigma value for gaussian blur (negative for sharpen)", -20.0, 20.0,
          kDefaultSigma,
          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "GaussBlur", "Filter/Effect/Video",
                                       "Perform Gaussian blur/sharpen on a video",
                                       "Plumora developers");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
}

// Runs before the instance is shared, so sigma needs no lock. The blur itself stays empty until
// the first frame that reaches transform builds it, and the unknown format holds frames off until
// caps are accepted.
static void pmf_gaussian_blur_init(PmfGaussianBlur *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->priv = pmf_gaussian_blur_private_new(self);
  self->sigma = kDefaultSigma;
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
}

gboolean pmf_gauss_blur_plugin_init(PmfPlugin *plugin) {
  // Guards against creating the category a second time; the result returned is that of the
  // registration alone.
  if (!pmf_gaussian_blur_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_gaussian_blur_debug, "gaussianblur", 0, "Gaussian blur");
  return pmf_element_register(plugin, "gaussianblur", PMF_RANK_NONE, PMF_TYPE_GAUSSIAN_BLUR);
}
