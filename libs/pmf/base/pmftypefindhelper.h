/* Finding the media type of a stream by running the registered type finders over it, from the
 * highest rank down, until one is certain. The result is the suggestion with the highest
 * probability (the earliest among equals).
 *
 * Threads: any thread; the get-range function is called in the calling thread. */
#pragma once

#include <pmf/pmfbuffer.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmfflow.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfpad.h>
#include <pmf/pmftypefind.h>

G_BEGIN_DECLS

/* Pulls |length| bytes at |offset| of the stream of |obj| into a new buffer (transfer full)
 * stored in |*buffer|; a result other than PMF_FLOW_OK means nothing was pulled. */
typedef PmfFlowReturn (*PmfTypeFindHelperGetRangeFunction)(PmfObject *obj, guint64 offset,
                                                           guint length, PmfBuffer **buffer);

/* The type of the stream that |func| reads from |obj| (|size| bytes long, 0 when unknown): new
 * caps (transfer full), or NULL when no type finder recognised it. |prob| (may be NULL)
 * receives the probability of the result. */
PmfCaps *pmf_type_find_helper_get_range(PmfObject *obj, PmfTypeFindHelperGetRangeFunction func,
                                        guint64 size, PmfTypeFindProbability *prob);

/* The type of the stream the source pad |src| gives in pull mode (|size| bytes long, 0 when
 * unknown), read with pmf_pad_get_range: new caps (transfer full) or NULL. */
PmfCaps *pmf_type_find_helper(PmfPad *src, guint64 size);

/* The type of a stream whose first bytes are |buf| (transfer none); |obj| (may be NULL) is the
 * object asking, for the debug log. As pmf_type_find_helper_get_range otherwise. */
PmfCaps *pmf_type_find_helper_for_buffer(PmfObject *obj, PmfBuffer *buf,
                                         PmfTypeFindProbability *prob);

/* The caps of the highest-ranked type finder that lists |extension| (without the dot,
 * compared without regard to case) among its file extensions and has caps (transfer full), or
 * NULL. |obj| (may be NULL) is the object asking, for the debug log. */
PmfCaps *pmf_type_find_helper_for_extension(PmfObject *obj, const gchar *extension);

G_END_DECLS
