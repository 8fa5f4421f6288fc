// The module's debug category, created by the module's init.
#pragma once

#include <pmf/pmf.h>

PMF_DEBUG_CATEGORY_EXTERN(pmf_auto_detect_debug);
