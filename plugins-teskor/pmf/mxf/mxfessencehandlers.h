// The essence modules' handlers: each knows the generic-container mapping of its essence in a
// track's essence container labels and the caps it becomes.
#pragma once

#include "plugins-teskor/pmf/mxf/mxfessence.h"

G_BEGIN_DECLS

void mxf_aes_bwf_init(void);
void mxf_alaw_init(void);
void mxf_d10_init(void);
void mxf_dv_dif_init(void);
void mxf_jpeg2000_init(void);
void mxf_mpeg_init(void);
void mxf_up_init(void);
void mxf_vc3_init(void);

G_END_DECLS
