/* PmfMatroskaParse ("matroskaparse"): passes a Matroska or WebM file through, cut into its
 * top-level elements. Everything before the first cluster (the EBML header, the segment's
 * start, its seek head, information and tracks) is the header: it goes out first, flagged
 * IN_CAPS and listed in the "streamheader" of the source caps ("video/x-matroska", or
 * "video/webm" for that document type). Each cluster follows as one buffer timed from its
 * timecode; the elements after the clusters (cues, tags) go out untimed.
 *
 * A PmfBaseDemux: in pull mode (upstream offers ranges) the base's task reads the header, then
 * one element a step; the base answers the duration from the segment information and takes
 * seeks in time, for which the parser restarts at the cluster that holds the wanted time.
 * Otherwise it takes what upstream pushes and plays it through.
 *
 * Threads: the task (pull) or upstream's streaming thread (push) parses and pushes with the
 * sink pad's stream lock held; seeks come from the application thread and take that lock once
 * the task is stopped; queries read fields under the object lock. */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MATROSKA_PARSE (pmf_matroska_parse_get_type())
#define PMF_MATROSKA_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MATROSKA_PARSE, PmfMatroskaParse))

typedef struct _PmfMatroskaParse PmfMatroskaParse;
typedef struct _PmfMatroskaParseClass PmfMatroskaParseClass;

struct _PmfMatroskaParse {
  PmfBaseDemux demux;

  /*< private >*/
  PmfPad *srcpad;
};

struct _PmfMatroskaParseClass {
  PmfBaseDemuxClass parent_class;
};

GType pmf_matroska_parse_get_type(void);

G_END_DECLS
