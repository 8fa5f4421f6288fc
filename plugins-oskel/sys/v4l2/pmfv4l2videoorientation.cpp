// The video-orientation interface of v4l2src: flips and centring as device controls.
#include "plugins-oskel/sys/v4l2/pmfv4l2videoorientation.h"

#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

// Maps the orientation calls onto four V4L2 controls, which are read and written through
// pmf_v4l2_get_attribute() and pmf_v4l2_set_attribute(). Nothing is cached here, so each getter
// asks the device, and a closed device or a failed request comes back as FALSE.
PMF_DEBUG_CATEGORY_STATIC(v4l2vo_debug);

// The test lets this be called repeatedly while the category is set up once.
void pmf_v4l2_video_orientation_interface_init(void) {
  if (!v4l2vo_debug)
    PMF_DEBUG_CATEGORY_INIT(v4l2vo_debug, "v4l2vo", 0, "V4L2 VideoOrientation interface debugging");
}

namespace {

// Turns any non-zero control value into TRUE. On failure the caller's flag is left as it was.
gboolean get_flag(PmfV4l2Object *v4l2object, int cid, gboolean *flag) {
  gint value = 0;
  if (!pmf_v4l2_get_attribute(v4l2object, cid, &value))
    return FALSE;
  *flag = value != 0;
  return TRUE;
}

}  // namespace

gboolean pmf_v4l2_video_orientation_get_hflip(PmfV4l2Object *v4l2object, gboolean *flip) {
  return get_flag(v4l2object, V4L2_CID_HFLIP, flip);
}

gboolean pmf_v4l2_video_orientation_get_vflip(PmfV4l2Object *v4l2object, gboolean *flip) {
  return get_flag(v4l2object, V4L2_CID_VFLIP, flip);
}

// Centring is passed through as the control's raw number, unlike the flips, which are reduced to a
// flag.
gboolean pmf_v4l2_video_orientation_get_hcenter(PmfV4l2Object *v4l2object, gint *center) {
  return pmf_v4l2_get_attribute(v4l2object, V4L2_CID_HCENTER, center);
}

gboolean pmf_v4l2_video_orientation_get_vcenter(PmfV4l2Object *v4l2object, gint *center) {
  return pmf_v4l2_get_attribute(v4l2object, V4L2_CID_VCENTER, center);
}

gboolean pmf_v4l2_video_orientation_set_hflip(PmfV4l2Object *v4l2object, gboolean flip) {
  return pmf_v4l2_set_attribute(v4l2object, V4L2_CID_HFLIP, flip);
}

gboolean pmf_v4l2_video_orientation_set_vflip(PmfV4l2Object *v4l2object, gboolean flip) {
  return pmf_v4l2_set_attribute(v4l2object, V4L2_CID_VFLIP, flip);
}

gboolean pmf_v4l2_video_orientation_set_hcenter(PmfV4l2Object *v4l2object, gint center) {
  return pmf_v4l2_set_attribute(v4l2object, V4L2_CID_HCENTER, center);
}

gboolean pmf_v4l2_video_orientation_set_vcenter(PmfV4l2Object *v4l2object, gint center) {
  return pmf_v4l2_set_attribute(v4l2object, V4L2_CID_VCENTER, center);
}
