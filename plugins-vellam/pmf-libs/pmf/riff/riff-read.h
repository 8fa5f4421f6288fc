/* libpmfriff-0.10: reading RIFF files (AVI, WAV and their kin). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Sets the library up: creates its debug category "riff" unless it exists. Call it from the
 * init function of a module that uses the library. */
void pmf_riff_init(void);

G_END_DECLS
