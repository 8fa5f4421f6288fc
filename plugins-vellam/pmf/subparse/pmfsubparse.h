/* "subparse": reads a subtitle file (SubRip, MicroDVD, MPL2, SubViewer, TMPlayer, MPSub or SAMI,
 * recognised from its first bytes) and pushes one "text/x-pango-markup" buffer per cue,
 * stamped with the cue's start and duration, after a time segment.
 *
 * Text that is not UTF-8 is converted from "subtitle-encoding", else from the encoding named
 * by the environment variable PMF_SUBTITLE_ENCODING, else from ISO-8859-15. Frame-counted
 * formats (MicroDVD) use "video-fps" unless the file names its own rate.
 *
 * Push mode only; the chain, the events and the seek handling run in the streaming thread
 * or under the object lock as noted on each field. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-vellam/pmf/subparse/mpl2parse.h"

G_BEGIN_DECLS

#define PMF_TYPE_SUB_PARSE (pmf_sub_parse_get_type())
#define PMF_SUB_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SUB_PARSE, PmfSubParse))
#define PMF_IS_SUB_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SUB_PARSE))

typedef enum {
  PMF_SUB_PARSE_FORMAT_UNKNOWN = 0,
  PMF_SUB_PARSE_FORMAT_SUBRIP,
  PMF_SUB_PARSE_FORMAT_MDVDSUB,
  PMF_SUB_PARSE_FORMAT_MPL2,
  PMF_SUB_PARSE_FORMAT_SUBVIEWER,
  PMF_SUB_PARSE_FORMAT_TMPLAYER,
  PMF_SUB_PARSE_FORMAT_MPSUB,
  PMF_SUB_PARSE_FORMAT_SAMI
} PmfSubParseFormat;

typedef struct _PmfSubParse PmfSubParse;
typedef struct _PmfSubParseClass PmfSubParseClass;

struct _PmfSubParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* Streaming thread only. */
  GString *pending;         /* input bytes not yet split into lines */
  gboolean first_buffer;    /* no input seen since the last reset: strip a byte-order mark */
  PmfSubParseFormat format; /* recognised format, UNKNOWN until the first lines came */
  ParserState state;        /* the current cue being read */
  gboolean have_cue;        /* TMPlayer and SAMI: a cue waits for the next one's start */
  gchar *cue_text;          /* TMPlayer: the waiting cue's markup */
  gboolean need_segment;    /* push a segment before the next cue */

  gchar *encoding PMF_GUARDED_BY(pmf::object_lock(this)); /* "subtitle-encoding" */
  /* "video-fps"; 0/1 when not set */
  gint fps_n PMF_GUARDED_BY(pmf::object_lock(this));
  gint fps_d PMF_GUARDED_BY(pmf::object_lock(this));
  PmfSegment segment
      PMF_GUARDED_BY(pmf::object_lock(this)); /* output segment; a time seek sets its start */
};

struct _PmfSubParseClass {
  PmfElementClass parent_class;
};

GType pmf_sub_parse_get_type(void);

G_END_DECLS

namespace pmf::subparse {

// The "subparse" category, created by the module's init or on first use.
PmfDebugCategory *debug_category();

}  // namespace pmf::subparse
