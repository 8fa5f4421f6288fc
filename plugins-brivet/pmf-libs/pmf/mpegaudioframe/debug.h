// The debug category "mp3parse" of the frame and VBR header code, shared with the element code
// of the mpegaudioparse module, whose init creates it; in other modules it stays unset and the
// code logs to the default category.
#pragma once

#include <pmf/pmfinfo.h>

PMF_DEBUG_CATEGORY_EXTERN(pmf_mp3parse_debug);
