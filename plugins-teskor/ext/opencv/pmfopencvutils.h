/* The opencv module's caps helpers: raw-video caps read as image parameters (width, height,
 * sample depth 8 or 16 bits, 1 or 3 channels), and the caps that hold frames of an image type
 * (0: 8-bit grey, 2: 16-bit grey, 16: 8-bit three channels, 24: 8-bit four channels). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Image types of the family. */
enum {
  PMF_OPENCV_IMAGE_8U_C1 = 0,
  PMF_OPENCV_IMAGE_16U_C1 = 2,
  PMF_OPENCV_IMAGE_8U_C3 = 16,
  PMF_OPENCV_IMAGE_8U_C4 = 24,
};

gboolean pmf_opencv_parse_iplimage_params_from_caps(PmfCaps *caps, gint *width, gint *height,
                                                    gint *ipldepth, gint *channels, GError **err);
/* FALSE with |err| set (core domain, negotiation) when |structure| is no 8- or 16-bit grey or
 * RGB frame with a size. */
gboolean pmf_opencv_parse_iplimage_params_from_structure(PmfStructure *structure, gint *width,
                                                         gint *height, gint *ipldepth,
                                                         gint *channels, GError **err);
/* New caps (transfer full); empty for an unknown type. */
PmfCaps *pmf_opencv_caps_from_cv_image_type(gint cv_type);

G_END_DECLS
