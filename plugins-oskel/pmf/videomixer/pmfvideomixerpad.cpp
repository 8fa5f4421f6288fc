// The request sink pads of the video mixer and their placement properties.
#include "plugins-oskel/pmf/videomixer/pmfvideomixerpad.h"

#include <pmf/cxx/lock.h>

#include <cmath>

namespace {

// Keeps each sink pad's placement as GObject properties and hands it to the mixer as one
// Placement. The setter, the getter and placement_of take the pad's object lock, so a picture can
// be moved while frames are composed. The mixer reads the placement anew for every output frame,
// so a change shows without any signal to it.
enum { PROP_0, PROP_XPOS, PROP_YPOS, PROP_ZORDER, PROP_ALPHA };

constexpr gdouble kDefaultAlpha = 1.0;

}  // namespace

G_DEFINE_TYPE(PmfVideoMixerPad, pmf_video_mixer_pad, PMF_TYPE_PAD)

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMixerPad *pad = PMF_VIDEO_MIXER_PAD(object);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  switch (prop_id) {
    case PROP_XPOS:
      pad->xpos = g_value_get_int(value);
      break;
    case PROP_YPOS:
      pad->ypos = g_value_get_int(value);
      break;
    case PROP_ZORDER:
      pad->zorder = g_value_get_uint(value);
      break;
    case PROP_ALPHA:
      pad->alpha = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMixerPad *pad = PMF_VIDEO_MIXER_PAD(object);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  switch (prop_id) {
    case PROP_XPOS:
      g_value_set_int(value, pad->xpos);
      break;
    case PROP_YPOS:
      g_value_set_int(value, pad->ypos);
      break;
    case PROP_ZORDER:
      g_value_set_uint(value, pad->zorder);
      break;
    case PROP_ALPHA:
      g_value_set_double(value, pad->alpha);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_video_mixer_pad_class_init(PmfVideoMixerPadClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | PMF_PARAM_CONTROLLABLE | G_PARAM_STATIC_STRINGS);
  // Negative positions are allowed; the mixer's output_of counts them as 0 when it sizes the
  // output.
  g_object_class_install_property(
      object_class, PROP_XPOS,
      g_param_spec_int("xpos", "X Position", "X Position of the picture", G_MININT, G_MAXINT, 0,
                       flags));
  g_object_class_install_property(
      object_class, PROP_YPOS,
      g_param_spec_int("ypos", "Y Position", "Y Position of the picture", G_MININT, G_MAXINT, 0,
                       flags));
  g_object_class_install_property(
      object_class, PROP_ZORDER,
      g_param_spec_uint("zorder", "Z-Order", "Z Order of the picture", 0, 10000, 0, flags));
  g_object_class_install_property(object_class, PROP_ALPHA,
                                  g_param_spec_double("alpha", "Alpha", "Alpha of the picture", 0.0,
                                                      1.0, kDefaultAlpha, flags));
}

// GObject hands over a zero-filled instance, which already matches the 0 defaults of the other
// three properties; only alpha must be set to agree with its param spec.
static void pmf_video_mixer_pad_init(PmfVideoMixerPad *pad) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pad->alpha = kDefaultAlpha;
}

namespace pmf::videomixer {

Placement placement_of(PmfVideoMixerPad *pad) {
  MutexGuard guard(object_lock(pad));
  // One lock hold covers all four fields, and the result is built before the guard lets go. The
  // property range of 0.0 to 1.0 keeps alpha within 0 to 255: 0.5 gives 127.5, which lround takes
  // to 128.
  return {pad->xpos, pad->ypos, pad->zorder, static_cast<int>(std::lround(pad->alpha * 255))};
}

}  // namespace pmf::videomixer
