// The module's debug category "mpeg4videoparse", shared by the configuration parser and the
// element; defined with the configuration parser (every user links it) and created by the
// module's init.
#pragma once

#include <pmf/pmfinfo.h>

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpeg4videoparse_debug);
