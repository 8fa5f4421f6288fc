/* The resampling library's debug category. */
#pragma once

#include <pmf/pmfinfo.h>

PMF_DEBUG_CATEGORY_EXTERN(libaudioresample_debug);
