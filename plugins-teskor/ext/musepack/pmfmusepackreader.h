/* The reader record libmpcdec reads a Musepack stream through: every read pulls from the
 * decoder's sink pad at the decoder's byte offset. Called in the sink pad's task. */
#pragma once

#include "plugins-teskor/ext/musepack/pmfmusepackdec.h"

G_BEGIN_DECLS

/* Fills |r| with the reader callbacks and |musepackdec| as its data. */
void pmf_musepack_init_reader(mpc_reader *r, PmfMusepackDec *musepackdec);

G_END_DECLS
