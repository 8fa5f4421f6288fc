/* The "streamheader" field of caps: the header buffers an encoder or parser sends before a
 * stream's data, so that a muxer or a decoder joining later has them. Plain functions over their
 * arguments, any thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Sets "streamheader" on the first structure of |caps| (writable) to copies of the |n_headers|
 * buffers at |headers|, in order, and flags each of |headers| as carried in caps. */
void pmf_base_caps_set_streamheader(PmfCaps *caps, PmfBuffer *const *headers, guint n_headers);

G_END_DECLS
