/* "mpegtsdemux": follows one programme of an MPEG transport stream and splits its elementary
 * streams onto pads "video_%04x", "audio_%04x" and "private_%04x" (the PID), with time stamps
 * from the PES headers on a time line that starts at the programme's first PCR. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MPEGTS_DEMUX (pmf_mpegts_demux_get_type())
#define PMF_MPEGTS_DEMUX(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEGTS_DEMUX, PmfMpegTSDemux))

typedef struct _PmfMpegTSDemux PmfMpegTSDemux;
typedef struct _PmfMpegTSDemuxClass PmfMpegTSDemuxClass;

struct _PmfMpegTSDemux {
  PmfElement element;

  PmfPad *sinkpad;
  /*< private >*/
  gpointer priv;
};

struct _PmfMpegTSDemuxClass {
  PmfElementClass parent_class;
};

GType pmf_mpegts_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegtsdemux_debug);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::mpegdemux {
/* Registers "mpegtsdemux" (rank 256). */
gboolean pmf_mpegts_demux_plugin_init(PmfPlugin *plugin);
}  // namespace pmf::mpegdemux
#endif
