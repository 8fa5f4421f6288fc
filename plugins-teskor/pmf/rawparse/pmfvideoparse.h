/* "videoparse": frames a byte stream of raw video, one frame a buffer, under the caps its
 * properties give ("width", "height", "format", "framerate", "pixel-aspect-ratio"); with
 * "top-field-first" each frame is marked as having its top field first. */
#pragma once

#include "plugins-teskor/pmf/rawparse/pmfrawparse.h"

#include <pmf/cxx/lock.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_PARSE (pmf_video_parse_get_type())
#define PMF_VIDEO_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_PARSE, PmfVideoParse))

typedef struct _PmfVideoParse PmfVideoParse;
typedef struct _PmfVideoParseClass PmfVideoParseClass;

struct _PmfVideoParse {
  PmfRawParse parent;

  /*< private >*/
  /* The properties: set by the application thread, read at start (object lock). */
  gint width PMF_GUARDED_BY(pmf::object_lock(this));
  gint height PMF_GUARDED_BY(pmf::object_lock(this));
  PmfVideoFormat format PMF_GUARDED_BY(pmf::object_lock(this));
  gint fps_n PMF_GUARDED_BY(pmf::object_lock(this));
  gint fps_d PMF_GUARDED_BY(pmf::object_lock(this));
  gint par_n PMF_GUARDED_BY(pmf::object_lock(this));
  gint par_d PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean top_field_first PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfVideoParseClass {
  PmfRawParseClass parent_class;
};

GType pmf_video_parse_get_type(void);

G_END_DECLS
