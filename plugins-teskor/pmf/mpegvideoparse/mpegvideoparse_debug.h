// The module's debug category "legacympegvideoparse", shared by the packetiser, the header
// parsers and the element; defined with the packetiser (every user links it) and created by
// the module's init. Code that links the packetiser without the module logs nothing.
#pragma once

#include <pmf/pmfinfo.h>

PMF_DEBUG_CATEGORY_EXTERN(pmf_legacympegvideoparse_debug);
