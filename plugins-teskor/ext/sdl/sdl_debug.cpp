// The SDL elements' shared debug category.
#include "plugins-teskor/ext/sdl/sdl_debug.h"

PMF_DEBUG_CATEGORY(pmf_sdl_debug);
