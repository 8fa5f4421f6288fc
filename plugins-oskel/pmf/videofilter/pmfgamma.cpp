// "gamma": gamma correction of luma, or of R, G and B, through a table.

#include "plugins-oskel/pmf/videofilter/pmfgamma.h"

#include "plugins-oskel/pmf/videofilter/videofilter_caps.h"

#include <pmf/cxx/lock.h>
#include <pmf/video/videocomponent.h>

#include <cmath>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_gamma_debug);
#define PMF_CAT_DEFAULT pmf_gamma_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_VIDEOFILTER_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_VIDEOFILTER_CAPS));

// PROP_0 only takes up the value 0, which GObject does not accept as a property id.
enum { PROP_0, PROP_GAMMA };

// pmf_gamma_init turns passthrough on to match this value; a default other than 1 would need that
// changed too.
constexpr gdouble kDefaultGamma = 1.0;

}  // namespace

// Declares the static pmf_gamma_class_init and pmf_gamma_init, so both must be defined at global
// scope, outside the unnamed namespaces.
G_DEFINE_TYPE(PmfGamma, pmf_gamma, PMF_TYPE_VIDEO_FILTER)

namespace {

using pmf::MutexGuard;

// Frames pass untouched at gamma 1. Any thread.
void update_passthrough(PmfGamma *self) {
  bool unchanged;
  {
    MutexGuard guard(pmf::object_lock(self));
    // The comparison is exact: 1.001 already sends frames through the table.
    unchanged = self->gamma == 1.0;
  }
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), unchanged);
}

// The ends stay fixed, 0 to 0 and 255 to 255, and nothing leaves 0 to 255, so the cast cannot
// wrap. Gamma 2 takes 64 to 255 * sqrt(64 / 255) = 127.7, stored as 128; gamma 0.5 takes it to 16.
// |gamma| must not be 0.
void build_table(guint8 table[256], gdouble gamma) {
  for (int v = 0; v < 256; ++v)
    table[v] = guint8(std::lround(255.0 * std::pow(v / 255.0, 1.0 / gamma)));
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfGamma *self = PMF_GAMMA(trans);
  if (!pmf_video_format_parse_caps(incaps, &self->format, &self->width, &self->height)) {
    PMF_WARNING_OBJECT(self, "cannot take caps %P", incaps);
    // Dropping the format makes transform_ip refuse frames at any gamma but 1, rather than work on
    // them with the layout of earlier caps.
    self->format = PMF_VIDEO_FORMAT_UNKNOWN;
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfGamma *self = PMF_GAMMA(trans);
  // Comes before the format check, so at gamma 1 a frame passes whatever became of the caps.
  if (pmf_base_transform_is_passthrough(trans))
    return PMF_FLOW_OK;
  if (self->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = guint(pmf_video_format_get_size(self->format, self->width, self->height));
  // A longer buffer is accepted; a shorter one would let the component loop run past its end.
  if (PMF_BUFFER_SIZE(buffer) < size) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes, expected %u", PMF_BUFFER_SIZE(buffer), size));
    return PMF_FLOW_ERROR;
  }
  gdouble gamma;
  {
    // One copy serves the whole frame, and the lock is not held during the pixel work.
    MutexGuard guard(pmf::object_lock(self));
    gamma = self->gamma;
  }
  // The property's minimum is 0.01, so the initial table_gamma of 0 differs from it and the first
  // frame worked on builds the table.
  if (gamma != self->table_gamma) {
    build_table(self->table, gamma);
    self->table_gamma = gamma;
  }
  // Luma, or R, G and B.
  const int components = pmf_video_format_is_rgb(self->format) ? 3 : 1;
  // Stops before chroma and before alpha, which is how they stay unchanged.
  for (int c = 0; c < components; ++c) {
    PmfVideoComponent view;
    if (pmf_video_component_init(&view, self->format, c, self->width, self->height,
                                 PMF_BUFFER_DATA(buffer)))
      pmf_video_component_apply_table(&view, self->table);
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfGamma *self = PMF_GAMMA(object);
  switch (prop_id) {
    case PROP_GAMMA: {
      MutexGuard guard(pmf::object_lock(self));
      self->gamma = g_value_get_double(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  // Runs after the guard's scope has closed, since it takes the same object lock itself.
  update_passthrough(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfGamma *self = PMF_GAMMA(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_GAMMA:
      g_value_set_double(value, self->gamma);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_gamma_class_init(PmfGammaClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // GObject wants both accessors in place before a readable and writable property is installed.
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The minimum of 0.01 keeps the exponent 1 / gamma finite, at most 100.
  g_object_class_install_property(
      object_class, PROP_GAMMA,
      g_param_spec_double(
          "gamma", "Gamma", "gamma", 0.01, 10.0, kDefaultGamma,
          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video gamma correction",
                                       "Filter/Effect/Video", "Adjusts gamma on a video stream",
                                       "Plumora developers");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
}

static void pmf_gamma_init(PmfGamma *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // Written without the lock, as no other thread has the object during construction.
  self->gamma = kDefaultGamma;
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
}
