// Cog frames over framework buffers: the wrap that keeps the buffer alive for as long as the
// frame lives, and the module's shared debug category.
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-teskor/ext/cog/cogframe.h"

G_BEGIN_DECLS

// The module's category ("cog"), created by the module's init function.
PMF_DEBUG_CATEGORY_EXTERN(cog_debug);

// Takes over one reference to |buf| and returns a frame over its data in |format|, whose free
// callback drops that reference. A buffer shorter than the layout of |format| at this size is
// not wrapped: the reference is dropped and the result is NULL (callers report a stream
// error). Only the formats that the cog elements' templates admit are accepted.
CogFrame *pmf_cog_buffer_wrap(PmfBuffer *buf, PmfVideoFormat format, int width, int height);
void pmf_cog_frame_free(CogFrame *frame, void *priv);

G_END_DECLS

namespace pmf::cog {

// The pack stage that writes |format|'s layout (taking over |vf|); planar formats need none
// and get |vf| back.
CogFrame *pack_for_format(PmfVideoFormat format, CogFrame *vf);

// Wraps the input and the output buffer of a transform (each with a reference of its own).
// When either is shorter than its layout, posts a stream error on |element|, wraps neither
// and returns false.
bool wrap_buffers(PmfElement *element, PmfBuffer *inbuf, PmfVideoFormat in_format, int in_width,
                  int in_height, PmfBuffer *outbuf, PmfVideoFormat out_format, int out_width,
                  int out_height, CogFrame **in_frame, CogFrame **out_frame);

}  // namespace pmf::cog
