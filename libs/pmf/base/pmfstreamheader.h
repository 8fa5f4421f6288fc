/* The "streamheader" field of caps: the header buffers an encoder or parser sends before a
 * stream's data, so that a muxer or a decoder joining later has them. Plain functions over their
 * arguments, any thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Sets "streamheader" on the first structure of |caps| (writable) to copies of the |n_headers|
 * buffers at |headers|, in order, and flags each of |headers| as carried in caps. */
void pmf_base_caps_set_streamheader(PmfCaps *caps, PmfBuffer *const *headers, guint n_headers);

/* The number of entries of the "streamheader" field of the first structure of |caps|; 0 when
 * it has none or the field is no array. */
guint pmf_base_caps_get_n_streamheaders(const PmfCaps *caps);

/* The |index|-th header buffer of that field (transfer none, valid while |caps| is); NULL when
 * there is no such entry or it is no buffer. */
PmfBuffer *pmf_base_caps_get_streamheader(const PmfCaps *caps, guint index);

G_END_DECLS
