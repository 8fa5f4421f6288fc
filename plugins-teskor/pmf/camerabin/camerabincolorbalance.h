/* The camera bin's colour balance, which passes every call on to the bin's current video
 * source, and the bin's capture-flags type.
 *
 * Threads: the forwarding slots read the video source under the bin's object lock and call
 * it without; the flags type registers once from any thread. */
#pragma once

#include <pmf/interfaces/colorbalance.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The bits switching the bin's optional conversion and scaling stages. */
typedef enum {
  PMF_CAMERABIN_FLAG_SOURCE_RESIZE = (1 << 0),
  PMF_CAMERABIN_FLAG_SOURCE_COLOR_CONVERSION = (1 << 1),
  PMF_CAMERABIN_FLAG_VIEWFINDER_COLOR_CONVERSION = (1 << 2),
  PMF_CAMERABIN_FLAG_VIEWFINDER_SCALE = (1 << 3),
  PMF_CAMERABIN_FLAG_AUDIO_CONVERSION = (1 << 4),
  PMF_CAMERABIN_FLAG_DISABLE_AUDIO = (1 << 5),
  PMF_CAMERABIN_FLAG_IMAGE_COLOR_CONVERSION = (1 << 6),
  PMF_CAMERABIN_FLAG_VIDEO_COLOR_CONVERSION = (1 << 7)
} PmfCameraBinFlags;

#define PMF_TYPE_CAMERABIN_FLAGS (pmf_camerabin_flags_get_type())
/* "PmfCameraBinFlags", registered on the first call. */
GType pmf_camerabin_flags_get_type(void);

/* The camera bin's colour-balance interface initialisation: hardware balance, and
 * list_channels, set_value and get_value forwarded to the bin's video source. */
void pmf_camerabin_color_balance_init(PmfColorBalanceClass *iface);

G_END_DECLS
