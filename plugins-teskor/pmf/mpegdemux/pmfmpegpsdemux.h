/* "mpegpsdemux": registered for its details and templates only; program streams are
 * demultiplexed by "mpegdemux" (module mpegstream), and this element fails its first state
 * change saying so. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MPEGPS_DEMUX (pmf_mpegps_demux_get_type())

typedef struct {
  PmfElement element;
} PmfMpegPSDemux;

typedef struct {
  PmfElementClass parent_class;
} PmfMpegPSDemuxClass;

GType pmf_mpegps_demux_get_type(void);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::mpegdemux {
/* Registers "mpegpsdemux" (rank 0). */
gboolean pmf_qorps_demux_plugin_init(PmfPlugin *plugin);
}  // namespace pmf::mpegdemux
#endif
