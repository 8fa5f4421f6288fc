// The cairo module's shared debug category.

#include "plugins-oskel/ext/cairo/cairo_debug.h"

PMF_DEBUG_CATEGORY(pmf_cairo_debug);
