/* The resampling library's debug category. */
#ifndef PMF_LEGACYRESAMPLE_RESAMPLE_DEBUG_H
#define PMF_LEGACYRESAMPLE_RESAMPLE_DEBUG_H

#include <pmf/pmfinfo.h>

PMF_DEBUG_CATEGORY_EXTERN(libaudioresample_debug);

#endif
