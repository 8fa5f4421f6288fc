/*
 * Defines the single debug category object declared in the header.
 */
#include <pmf/mpegaudioframe/debug.h>

PMF_DEBUG_CATEGORY(pmf_mp3parse_debug);
