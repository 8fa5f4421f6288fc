/* The cairo module's shared debug category "cairo", created by the module's init; the overlay
 * and the text overlay log to it. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

PMF_DEBUG_CATEGORY_EXTERN(pmf_cairo_debug);

G_END_DECLS
