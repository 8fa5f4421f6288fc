/* mpegtsparse: splits a transport stream into programme pads and posts its PSI/SI tables. */
#ifndef PMF_MPEGDEMUX_MPEGTSPARSE_H
#define PMF_MPEGDEMUX_MPEGTSPARSE_H

#include <pmf/pmf.h>

#include "mpegtspacketizer.h"

G_BEGIN_DECLS

#define PMF_TYPE_MPEGTS_PARSE (mpegts_parse_get_type())
#define PMF_MPEGTS_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEGTS_PARSE, MpegTSParse))

typedef struct _MpegTSParse MpegTSParse;
typedef struct _MpegTSParseClass MpegTSParseClass;

struct _MpegTSParse {
  PmfElement element;

  PmfPad *sinkpad;
  /* The object lock guards everything from here to need_sync_program_pads, and the walk
   * over the source pads. */
  gchar *program_numbers;
  GList *pads_to_add;
  GList *pads_to_remove;
  GHashTable *programs; /* programme number -> MpegTSParseProgram */
  guint req_pads;
  PmfStructure *pat;
  MpegTSPacketizer *packetizer;
  gboolean *psi_pids; /* MPEGTS_NUM_PIDS flags */
  gboolean *pes_pids; /* MPEGTS_NUM_PIDS flags */
  gboolean disposed;
  gboolean need_sync_program_pads;
};

struct _MpegTSParseClass {
  PmfElementClass parent_class;
};

GType mpegts_parse_get_type(void);

gboolean pmf_mpegtsparse_plugin_init(PmfPlugin *plugin);

G_END_DECLS

#endif
