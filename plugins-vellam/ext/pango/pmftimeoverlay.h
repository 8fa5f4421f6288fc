/* PmfTimeOverlay: a "textoverlay" without text input that writes each frame's stream time as
 * "H:MM:SS.mmm" (after the "text" property and a space, when that is set), at the top left by
 * default. Factory name "timeoverlay". */
#pragma once

#include "plugins-vellam/ext/pango/pmftextoverlay.h"

G_BEGIN_DECLS

#define PMF_TYPE_TIME_OVERLAY (pmf_time_overlay_get_type())
#define PMF_TIME_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TIME_OVERLAY, PmfTimeOverlay))

typedef struct _PmfTimeOverlay PmfTimeOverlay;
typedef struct _PmfTimeOverlayClass PmfTimeOverlayClass;

struct _PmfTimeOverlay {
  PmfTextOverlay parent;
};

struct _PmfTimeOverlayClass {
  PmfTextOverlayClass parent_class;
};

GType pmf_time_overlay_get_type(void);

/* The "timeoverlay" category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_time_overlay_debug);

G_END_DECLS
