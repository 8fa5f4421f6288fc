// "dilate": the brightest (or, eroding, the darkest) of each pixel's neighbourhood.

#include "plugins-teskor/pmf/strelmeffects/pmfdilate.h"

#include "plugins-teskor/pmf/strelmeffects/dilate_process.h"
#include "plugins-teskor/pmf/strelmeffects/strelmeffects_caps.h"

#include <pmf/cxx/lock.h>

// Created by pmf_dilate_plugin_init.
PMF_DEBUG_CATEGORY(pmf_dilate_debug);
#define PMF_CAT_DEFAULT pmf_dilate_debug

namespace {

// Both pads offer the same caps, since the effect changes neither format nor size. set_caps still
// checks what is negotiated.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_STRELM_RGB_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_STRELM_RGB_CAPS));

enum { PROP_0, PROP_ERODE };

constexpr gboolean kDefaultErode = FALSE;

}  // namespace

G_DEFINE_TYPE(PmfDilate, pmf_dilate, PMF_TYPE_VIDEO_FILTER)

namespace {

using pmf::MutexGuard;

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  // The parser writes straight into the instance, so a refusal has to undo the format afterwards.
  // The tests run in order: the pixel stride is asked for only once the format is known to be RGB,
  // and packed RGB of 3 bytes a pixel is refused. The output caps are ignored, as one format and
  // size serve for both buffers.
  PmfDilate *self = PMF_DILATE(trans);
  if (!pmf_video_format_parse_caps(incaps, &self->format, &self->width, &self->height) ||
      !pmf_video_format_is_rgb(self->format) ||
      pmf_video_format_get_pixel_stride(self->format, 0) != 4) {
    PMF_WARNING_OBJECT(self, "cannot take caps %P", incaps);
    // Marks the element as not negotiated, so that transform refuses frames instead of using
    // fields left by the refused caps.
    self->format = PMF_VIDEO_FORMAT_UNKNOWN;
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfDilate *self = PMF_DILATE(trans);
  // The format is unknown both before the first caps and after refused ones; width and height are
  // not read in either case.
  if (self->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = guint(pmf_video_format_get_size(self->format, self->width, self->height));
  // dilate_frame gets bare pointers and no buffer sizes, so this is where a short buffer has to be
  // stopped. Larger buffers are accepted.
  if (PMF_BUFFER_SIZE(inbuf) < size || PMF_BUFFER_SIZE(outbuf) < size) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes into %u, expected %u", PMF_BUFFER_SIZE(inbuf),
                       PMF_BUFFER_SIZE(outbuf), size));
    return PMF_FLOW_ERROR;
  }
  // The mode is copied under the lock and the lock released before the pixels are worked on. A
  // whole frame thus uses one mode, a change during it counts from the next frame, and setting the
  // property need not wait for the frame.
  bool erode;
  {
    MutexGuard guard(pmf::object_lock(self));
    erode = self->erode;
  }
  pmf::strelmeffects::dilate_frame(self->format, self->width, self->height, PMF_BUFFER_DATA(inbuf),
                                   PMF_BUFFER_DATA(outbuf), erode);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDilate *self = PMF_DILATE(object);
  // Nothing is derived from the value, so there is nothing to mark stale: transform reads it
  // afresh for each frame.
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_ERODE:
      self->erode = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDilate *self = PMF_DILATE(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_ERODE:
      g_value_set_boolean(value, self->erode);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_dilate_class_init(PmfDilateClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_ERODE,
      g_param_spec_boolean(
          "erode", "Erode", "Erode parameter", kDefaultErode,
          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Dilate", "Filter/Effect/Video",
                                       "Dilate copies the brightest pixel around.",
                                       "Plumora developers");

  // The effect is hooked in as a transform between two buffers. Each pixel depends on its
  // neighbours, so writing over the input would let pixels already replaced spread into later
  // ones.
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
}

// Width and height are left at the zero GObject fills new instances with; the unknown format keeps
// them from being used until set_caps has stored real ones. The lock is not needed during
// construction.
static void pmf_dilate_init(PmfDilate *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->erode = kDefaultErode;
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
}

gboolean pmf_dilate_plugin_init(PmfPlugin *plugin) {
  // The category is created only if it does not exist yet, so a repeated call goes straight to the
  // registration.
  if (!pmf_dilate_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_dilate_debug, "dilate", 0, "dilate");
  return pmf_element_register(plugin, "dilate", PMF_RANK_NONE, PMF_TYPE_DILATE);
}
