// The module's debug category "mp3parse", shared by the framing, header and element code;
// created by the module's init.
#pragma once

#include <pmf/pmfinfo.h>

PMF_DEBUG_CATEGORY_EXTERN(pmf_mp3parse_debug);
