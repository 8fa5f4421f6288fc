/* PmfHLSDemux: reads an HLS playlist from upstream, resolves its references against the
 * upstream URI, fetches the variant's playlists and fragments itself (http, https, file) and
 * pushes the fragments' bytes, decrypted where the playlist keys them with AES-128. A master
 * playlist's variant is the best under "connection-speed", or follows the measured rate when
 * it is 0. Live playlists are reloaded until their end list. Factory name "hlsdemux". */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_HLS_DEMUX (pmf_hls_demux_get_type())
#define PMF_HLS_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_HLS_DEMUX, PmfHLSDemux))

typedef struct _PmfHLSDemux PmfHLSDemux;
typedef struct _PmfHLSDemuxClass PmfHLSDemuxClass;

/* All state is in the private part, guarded as it says. */
struct _PmfHLSDemux {
  PmfBaseDemux parent;
};

struct _PmfHLSDemuxClass {
  PmfBaseDemuxClass parent_class;
};

GType pmf_hls_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_hls_demux_debug);

G_END_DECLS
