/* "mpegpsdemux": the program-stream demuxer of the mpegdemux2 module. Splits MPEG-1 system
 * and MPEG-2 program streams into their elementary streams: "video_%02x" and "audio_%02x"
 * named by stream id (private stream 1 AC-3, DTS and LPCM by sub-stream id), DVD sub-pictures
 * on "private_%d". Buffers carry the PES time stamps against the first pack's SCR. Works in
 * push mode (seeking by a byte seek upstream) and pull mode (seeking by SCR bisection). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MPEGPS_DEMUX (pmf_mpegps_demux_get_type())
#define PMF_MPEGPS_DEMUX(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEGPS_DEMUX, PmfMpegPSDemux))

typedef struct _PmfMpegPSDemuxState PmfMpegPSDemuxState;

typedef struct {
  PmfElement element;
  PmfPad *sinkpad;
  /*< private >*/
  PmfMpegPSDemuxState *state;
} PmfMpegPSDemux;

typedef struct {
  PmfElementClass parent_class;
} PmfMpegPSDemuxClass;

GType pmf_mpegps_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegpsdemux_debug);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::mpegdemux {
/* Registers "mpegpsdemux" (rank 0). */
gboolean pmf_qorps_demux_plugin_init(PmfPlugin *plugin);
}  // namespace pmf::mpegdemux
#endif
