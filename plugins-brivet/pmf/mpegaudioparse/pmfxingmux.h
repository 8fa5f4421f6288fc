/* xingmux: writes a Xing header into an MPEG audio stream. The first frame's kind gives an
 * empty frame reserved at the start of the stream; the frames pass through, counted with
 * their positions; at the end of the stream the muxer goes back to the start and writes the
 * reserved frame again with a Xing header naming the frame count, the byte count and a
 * 100-entry table of contents. A downstream that cannot seek draws a warning and keeps the
 * empty frame.
 *
 * Threads: everything runs in the sink pad's streaming thread; the element takes no locks of
 * its own. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_XING_MUX (pmf_xing_mux_get_type())
GType pmf_xing_mux_get_type(void);

G_END_DECLS
