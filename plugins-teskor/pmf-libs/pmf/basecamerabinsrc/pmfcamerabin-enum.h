/* The capture modes of camera sources and the camera bin. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  MODE_IMAGE = 1, /* still image capture, the default */
  MODE_VIDEO = 2  /* video recording */
} PmfCameraBin2Mode;

/* "PmfCameraBin2Mode", registered once. */
#define PMF_TYPE_CAMERABIN_MODE (pmf_camerabin_mode_get_type())
GType pmf_camerabin_mode_get_type(void);

G_END_DECLS
