/* Flags of property specifications beyond GLib's own. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* The property may change over stream time under a controller, which brings it to each
 * buffer's time before the buffer is worked on. */
#define PMF_PARAM_CONTROLLABLE ((GParamFlags)(1 << (G_PARAM_USER_SHIFT + 1)))
/* The property may be set in the READY state (not only in NULL). */
#define PMF_PARAM_MUTABLE_READY ((GParamFlags)(1 << (G_PARAM_USER_SHIFT + 2)))

G_END_DECLS
