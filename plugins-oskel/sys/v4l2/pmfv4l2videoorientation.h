/* The video-orientation interface of v4l2src: flips and centring as device controls.
 *
 * Threads: application thread, through the element's interface; no lock taken. */
#pragma once

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

void pmf_v4l2_video_orientation_interface_init(void);
gboolean pmf_v4l2_video_orientation_get_hflip(PmfV4l2Object *v4l2object, gboolean *flip);
gboolean pmf_v4l2_video_orientation_get_vflip(PmfV4l2Object *v4l2object, gboolean *flip);
gboolean pmf_v4l2_video_orientation_get_hcenter(PmfV4l2Object *v4l2object, gint *center);
gboolean pmf_v4l2_video_orientation_get_vcenter(PmfV4l2Object *v4l2object, gint *center);
gboolean pmf_v4l2_video_orientation_set_hflip(PmfV4l2Object *v4l2object, gboolean flip);
gboolean pmf_v4l2_video_orientation_set_vflip(PmfV4l2Object *v4l2object, gboolean flip);
gboolean pmf_v4l2_video_orientation_set_hcenter(PmfV4l2Object *v4l2object, gint center);
gboolean pmf_v4l2_video_orientation_set_vcenter(PmfV4l2Object *v4l2object, gint center);

G_END_DECLS
