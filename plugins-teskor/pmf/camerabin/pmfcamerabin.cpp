// PmfCameraBin: the camera bin's record and its colour balance.

#include "plugins-teskor/pmf/camerabin/pmfcamerabin.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/colorbalance.h>

#include "plugins-teskor/pmf/camerabin/camerabincolorbalance.h"

PMF_DEBUG_CATEGORY(pmf_camerabin_debug);

namespace {

enum { PROP_0, PROP_VIDEO_SOURCE };

// The colour balance is usable whenever asked: without a source it lists nothing.
gboolean supported(PmfImplementsInterface *, GType type) noexcept {
  return type == PMF_TYPE_COLOR_BALANCE;
}

void implements_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfImplementsInterfaceClass *>(g_iface)->supported = supported;
}

void color_balance_init(gpointer g_iface, gpointer) noexcept {
  pmf_camerabin_color_balance_init(static_cast<PmfColorBalanceClass *>(g_iface));
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfCameraBin, pmf_camerabin, PMF_TYPE_PIPELINE,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_COLOR_BALANCE, color_balance_init))

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCameraBin *camera = PMF_CAMERABIN(object);
  switch (prop_id) {
    case PROP_VIDEO_SOURCE: {
      auto *source = static_cast<PmfElement *>(g_value_get_object(value));
      if (source)
        pmf_object_ref_sink(source);
      PmfElement *old;
      {
        pmf::MutexGuard guard(pmf::object_lock(camera));
        old = camera->src_vid_src;
        camera->src_vid_src = source;
      }
      if (old)
        pmf_object_unref(old);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_VIDEO_SOURCE:
      g_value_take_object(value, pmf_camerabin_get_video_source(PMF_CAMERABIN(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  PmfCameraBin *camera = PMF_CAMERABIN(object);
  PmfElement *old;
  {
    pmf::MutexGuard guard(pmf::object_lock(camera));
    old = camera->src_vid_src;
    camera->src_vid_src = nullptr;
  }
  if (old)
    pmf_object_unref(old);
  G_OBJECT_CLASS(pmf_camerabin_parent_class)->dispose(object);
}

}  // namespace

PmfElement *pmf_camerabin_get_video_source(PmfCameraBin *camera) {
  g_return_val_if_fail(PMF_IS_CAMERABIN(camera), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(camera));
  return camera->src_vid_src ? PMF_ELEMENT(pmf_object_ref(camera->src_vid_src)) : nullptr;
}

static void pmf_camerabin_class_init(PmfCameraBinClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_camerabin_debug, "camerabin", 0, "CameraBin");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_SOURCE,
      g_param_spec_object("video-source", "Video source element",
                          "If video source element is not set, the default is used",
                          PMF_TYPE_ELEMENT,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Camera Bin", "Generic/Bin/Camera",
                                       "Handle lot of features present in DSC",
                                       "Plumora developers");
}

static void pmf_camerabin_init(PmfCameraBin *) {}
