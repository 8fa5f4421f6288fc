/* The elements of the videofilter module, whose processing is not built yet: "gamma",
 * "videobalance" and "videoflip". Each has its element details and pads; its first state
 * change fails with an error naming it. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_gamma_get_type(void);         /* "gamma" */
GType pmf_video_balance_get_type(void); /* "videobalance" */
GType pmf_video_flip_get_type(void);    /* "videoflip" */

G_END_DECLS
