/* mpegtsparse: splits a transport stream into programme pads and posts its PSI/SI tables. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

G_BEGIN_DECLS

#define PMF_TYPE_MPEGTS_PARSE (mpegts_parse_get_type())
#define PMF_MPEGTS_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEGTS_PARSE, MpegTSParse))

typedef struct _MpegTSParse MpegTSParse;
typedef struct _MpegTSParseClass MpegTSParseClass;

struct _MpegTSParse {
  PmfElement element;

  PmfPad *sinkpad;
  /* The object lock guards everything from here to need_sync_program_pads, and the element's
   * list of source pads while the packet walk takes its own references to them. The pad
   * queues are taken out under it before their pads are activated and added;
   * need_sync_program_pads changes under it atomically, and the streaming thread looks at it
   * without the lock. */
  gchar *program_numbers;
  GList *pads_to_add;
  GList *pads_to_remove;
  GHashTable *programs; /* programme number -> MpegTSParseProgram */
  guint req_pads;
  PmfStructure *pat;
  MpegTSPacketizer *packetizer;
  guint8 *psi_pids; /* MPEGTS_NUM_PIDS flags, a bit each */
  guint8 *pes_pids; /* MPEGTS_NUM_PIDS flags, a bit each */
  gboolean disposed;
  gboolean need_sync_program_pads;
  /* Moves, atomically, whenever a source pad comes or goes, so that the walk over the source
   * pads can tell without the object lock that the pads it holds are out of date. */
  gint srcpads_generation;
  /* The streaming thread's own, one byte per PID each, on where the data packets of a PID
   * go: |idle_pids| is set when no source pad takes them, so that they are passed over
   * without a look at the pads; |pid_outlets| is 1 + the index of the one source pad that
   * takes them, in the order of the element's source pads, 0 when unknown. Cleared when a
   * table changes what the pads take, and when the source pads are no longer those of
   * |routes_generation|. */
  guint8 *idle_pids;
  guint8 *pid_outlets;
  gint routes_generation;
};

struct _MpegTSParseClass {
  PmfElementClass parent_class;
};

GType mpegts_parse_get_type(void);

/* Creates the debug categories of the parser and its descriptor functions. */
void pmf_mpegtsparse_init_debug(void);

G_END_DECLS
