/* "ttaparse": reads a TTA file from a random-access upstream in pull mode, checks its header
 * and frame table, and pushes each frame as one "audio/x-tta" buffer with its timestamp,
 * duration and byte offset; seeks go to the frame playing at the asked time.
 *
 * Frames are pulled and pushed by the sink pad's task; seeks and queries come from the
 * application thread and change the position under the sink pad's stream lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/tta/ttaformat.h"

G_BEGIN_DECLS

#define PMF_TYPE_TTA_PARSE (pmf_tta_parse_get_type())
#define PMF_TTA_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TTA_PARSE, PmfTtaParse))
#define PMF_IS_TTA_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TTA_PARSE))

typedef struct _PmfTtaParse PmfTtaParse;
typedef struct _PmfTtaParseClass PmfTtaParseClass;

struct _PmfTtaParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* Written by the task, by seeks while they hold the sink pad's stream lock (the task is
   * stopped) and by state changes with the task stopped; read by the queries, and by the task
   * and the seeks, which copy what they need under the lock. */
  gboolean header_parsed PMF_GUARDED_BY(pmf::object_lock(this));
  guint32 samplerate PMF_GUARDED_BY(pmf::object_lock(this));
  guint16 channels PMF_GUARDED_BY(pmf::object_lock(this));
  guint16 bits PMF_GUARDED_BY(pmf::object_lock(this));
  guint32 data_length PMF_GUARDED_BY(pmf::object_lock(this));
  guint num_frames PMF_GUARDED_BY(pmf::object_lock(this));
  /* num_frames entries, owned */
  PmfTtaIndex *index PMF_GUARDED_BY(pmf::object_lock(this));
  /* the next frame to push */
  guint32 current_frame PMF_GUARDED_BY(pmf::object_lock(this));

  /* The task's (state changes clear it with the task stopped): bytes upstream holds, 0 when it
   * does not tell. */
  guint64 upstream_size;
};

struct _PmfTtaParseClass {
  PmfElementClass parent_class;
};

GType pmf_tta_parse_get_type(void);

/* Registers "ttaparse" with |plugin| and creates its debug category; FALSE when the
 * registration failed. */
gboolean pmf_tta_parse_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tta_parse_debug);

G_END_DECLS
