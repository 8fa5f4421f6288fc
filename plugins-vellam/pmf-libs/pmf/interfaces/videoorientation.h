/* PmfVideoOrientation: flips and centring of the picture of a capture device.
 *
 * Every getter fills its out value and returns TRUE when the element could read the control;
 * every setter returns TRUE when the element could write it. An element without a control
 * leaves its slot empty, and the function returns FALSE. */
#pragma once

#include <pmf/interfaces/implementsinterface.h>

G_BEGIN_DECLS

typedef struct _PmfVideoOrientation PmfVideoOrientation;
typedef struct _PmfVideoOrientationInterface PmfVideoOrientationInterface;

#define PMF_TYPE_VIDEO_ORIENTATION (pmf_video_orientation_get_type())
#define PMF_VIDEO_ORIENTATION(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_ORIENTATION, PmfVideoOrientation))
#define PMF_IS_VIDEO_ORIENTATION(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_ORIENTATION))
#define PMF_VIDEO_ORIENTATION_GET_IFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_VIDEO_ORIENTATION, PmfVideoOrientationInterface))

struct _PmfVideoOrientationInterface {
  GTypeInterface iface;

  gboolean (*get_hflip)(PmfVideoOrientation *video_orientation, gboolean *flip);
  gboolean (*get_vflip)(PmfVideoOrientation *video_orientation, gboolean *flip);
  gboolean (*get_hcenter)(PmfVideoOrientation *video_orientation, gint *center);
  gboolean (*get_vcenter)(PmfVideoOrientation *video_orientation, gint *center);

  gboolean (*set_hflip)(PmfVideoOrientation *video_orientation, gboolean flip);
  gboolean (*set_vflip)(PmfVideoOrientation *video_orientation, gboolean flip);
  gboolean (*set_hcenter)(PmfVideoOrientation *video_orientation, gint center);
  gboolean (*set_vcenter)(PmfVideoOrientation *video_orientation, gint center);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_video_orientation_get_type(void);

gboolean pmf_video_orientation_get_hflip(PmfVideoOrientation *video_orientation, gboolean *flip);
gboolean pmf_video_orientation_get_vflip(PmfVideoOrientation *video_orientation, gboolean *flip);
gboolean pmf_video_orientation_get_hcenter(PmfVideoOrientation *video_orientation, gint *center);
gboolean pmf_video_orientation_get_vcenter(PmfVideoOrientation *video_orientation, gint *center);

gboolean pmf_video_orientation_set_hflip(PmfVideoOrientation *video_orientation, gboolean flip);
gboolean pmf_video_orientation_set_vflip(PmfVideoOrientation *video_orientation, gboolean flip);
gboolean pmf_video_orientation_set_hcenter(PmfVideoOrientation *video_orientation, gint center);
gboolean pmf_video_orientation_set_vcenter(PmfVideoOrientation *video_orientation, gint center);

G_END_DECLS
