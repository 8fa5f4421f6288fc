/* The reader record libmpcdec reads a Musepack stream through: every read pulls from the
 * decoder's sink pad at the decoder's byte offset. libmpcdec calls it from the sink pad's task
 * and from seeks, with the sink pad's stream lock held; each callback takes that recursive lock
 * again, so that the analysis sees it guard the offset. */
#pragma once

#include "plugins-teskor/ext/musepack/pmfmusepackdec.h"

G_BEGIN_DECLS

/* Fills |r| with the reader callbacks and |musepackdec| as its data. */
void pmf_musepack_init_reader(mpc_reader *r, PmfMusepackDec *musepackdec)
    PMF_REQUIRES(PMF_PAD_GET_STREAM_LOCK(musepackdec->sinkpad));

G_END_DECLS
