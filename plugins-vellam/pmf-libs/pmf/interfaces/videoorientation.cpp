// The video orientation interface: flips and centring through the element's slots.

#include <pmf/interfaces/videoorientation.h>

#include <pmf/interfaces/interfaces_private.h>

namespace {

using Iface = PmfVideoOrientationInterface;

// Reads a control through the slot |getter|; FALSE when the element has none.
template <typename T>
gboolean get_control(PmfVideoOrientation *vo,
                     gboolean (*Iface::*getter)(PmfVideoOrientation *, T *), T *value) {
  // The public getters all end here and differ only in the slot they name. gboolean and gint are
  // the same C type, so the compiler accepts a flip slot where a centre slot is meant; check the
  // name when adding a control.
  g_return_val_if_fail(PMF_IS_VIDEO_ORIENTATION(vo), FALSE);
  // Refuses a NULL out pointer before any slot is called.
  g_return_val_if_fail(value != nullptr, FALSE);
  Iface *iface = PMF_VIDEO_ORIENTATION_GET_IFACE(vo);
  // The parentheses are needed because a call binds tighter than ->*. With an empty slot the
  // caller's value stays untouched, so it should be read only after TRUE.
  return iface->*getter ? (iface->*getter)(vo, value) : FALSE;
}

// Writes a control through the slot |setter|; FALSE when the element has none.
template <typename T>
gboolean set_control(PmfVideoOrientation *vo, gboolean (*Iface::*setter)(PmfVideoOrientation *, T),
                     T value) {
  g_return_val_if_fail(PMF_IS_VIDEO_ORIENTATION(vo), FALSE);
  Iface *iface = PMF_VIDEO_ORIENTATION_GET_IFACE(vo);
  // FALSE may mean a failed check, an empty slot or a write that the element reports as failed.
  return iface->*setter ? (iface->*setter)(vo, value) : FALSE;
}

}  // namespace

GType pmf_video_orientation_get_type(void) {
  // Static, so the registered type is still there on the next call.
  static gsize type = 0;
  // Passes no initialiser, since this interface has no properties or signals to install.
  return pmf::interfaces::register_interface_once(
      &type, {"PmfVideoOrientation", sizeof(PmfVideoOrientationInterface), nullptr, nullptr,
              PMF_TYPE_IMPLEMENTS_INTERFACE});
}

gboolean pmf_video_orientation_get_hflip(PmfVideoOrientation *video_orientation, gboolean *flip) {
  return get_control(video_orientation, &Iface::get_hflip, flip);
}

gboolean pmf_video_orientation_get_vflip(PmfVideoOrientation *video_orientation, gboolean *flip) {
  return get_control(video_orientation, &Iface::get_vflip, flip);
}

gboolean pmf_video_orientation_get_hcenter(PmfVideoOrientation *video_orientation, gint *center) {
  return get_control(video_orientation, &Iface::get_hcenter, center);
}

gboolean pmf_video_orientation_get_vcenter(PmfVideoOrientation *video_orientation, gint *center) {
  return get_control(video_orientation, &Iface::get_vcenter, center);
}

// The flag reaches the slot as given; a nonzero value other than TRUE is not normalised.
gboolean pmf_video_orientation_set_hflip(PmfVideoOrientation *video_orientation, gboolean flip) {
  return set_control(video_orientation, &Iface::set_hflip, flip);
}

gboolean pmf_video_orientation_set_vflip(PmfVideoOrientation *video_orientation, gboolean flip) {
  return set_control(video_orientation, &Iface::set_vflip, flip);
}

gboolean pmf_video_orientation_set_hcenter(PmfVideoOrientation *video_orientation, gint center) {
  return set_control(video_orientation, &Iface::set_hcenter, center);
}

// The centre is forwarded without a range check here, so limits are up to the slot.
gboolean pmf_video_orientation_set_vcenter(PmfVideoOrientation *video_orientation, gint center) {
  return set_control(video_orientation, &Iface::set_vcenter, center);
}
