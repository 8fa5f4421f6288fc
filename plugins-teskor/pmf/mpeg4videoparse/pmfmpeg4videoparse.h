/* PmfMpeg4VParse, factory "mpeg4videoparse": frames an MPEG-4 Part 2 video elementary stream
 * into one buffer per coded picture (VOP), with the configuration headers kept in front of the
 * picture that follows them. The configuration found in the stream or in the sink caps'
 * codec_data gives the source caps (size, frame rate, pixel aspect ratio, profile, the
 * configuration as codec_data); pictures are dropped until a configuration is known ("drop"),
 * and "config-interval" re-inserts the configuration before key frames.
 *
 * A PmfBaseParse subclass: its functions run in the sink pad's streaming thread; the element
 * takes no locks of its own (the properties are plain fields, set before streaming). */
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpeg4videoparse/mpeg4parse.h"
#include "plugins-teskor/pmf/mpeg4videoparse/mpeg4videoparse_debug.h"

G_BEGIN_DECLS

typedef struct _PmfMpeg4VParse PmfMpeg4VParse;
typedef struct _PmfMpeg4VParseClass PmfMpeg4VParseClass;

#define PMF_TYPE_MPEG4VIDEOPARSE (pmf_mpeg4vparse_get_type())
#define PMF_MPEG4VIDEOPARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEG4VIDEOPARSE, PmfMpeg4VParse))
#define PMF_IS_MPEG4VIDEOPARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPEG4VIDEOPARSE))

struct _PmfMpeg4VParse {
  PmfBaseParse element;

  /*< private >*/
  /* The streaming thread's. */
  PmfClockTime last_report; /* time of the last configuration insertion, none at start */
  gint last_sc;    /* where the search for the next start code resumes, -1 from the start */
  gint vop_offset; /* offsets in the current frame of the VOP, VOS and VO codes, -1 none */
  gint vos_offset;
  gint vo_offset;
  gboolean intra_frame; /* the finished frame's VOP is intra coded */
  gboolean update_caps; /* the source caps must be rebuilt */
  PmfBuffer *config;    /* the configuration last accepted (owned), none until one is */
  guint8 profile;       /* its profile_and_level_indication, 0 when unknown */
  pmf::mpeg4videoparse::MPEG4Params params;

  /* The properties, set by the application before streaming. */
  gboolean drop;
  guint interval;
};

struct _PmfMpeg4VParseClass {
  PmfBaseParseClass parent_class;
};

GType pmf_mpeg4vparse_get_type(void);

G_END_DECLS
