// The debug category "sdl" that the SDL elements share, created by the module's init.
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

PMF_DEBUG_CATEGORY_EXTERN(pmf_sdl_debug);

G_END_DECLS
