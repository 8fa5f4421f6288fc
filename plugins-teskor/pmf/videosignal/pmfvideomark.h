/* PmfVideoMark ("videomark"): paints a row of black and white marker rectangles, followed by
 * data rectangles carrying "pattern-data" bit by bit, into the luma of every frame. The row
 * ends "bottom-offset" rows above the bottom edge and starts "left-offset" columns from the
 * left. Streaming thread; properties from any thread under the object lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

#include "plugins-teskor/pmf/videosignal/videosignal_pattern.h"

G_BEGIN_DECLS

#define PMF_TYPE_VIDEO_MARK (pmf_video_mark_get_type())
#define PMF_VIDEO_MARK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_MARK, PmfVideoMark))
#define PMF_IS_VIDEO_MARK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_MARK))

typedef struct _PmfVideoMark PmfVideoMark;
typedef struct _PmfVideoMarkClass PmfVideoMarkClass;

struct _PmfVideoMark {
  PmfVideoFilter videofilter;

  /*< private >*/
  pmf::videosignal::PatternGeometry geometry PMF_GUARDED_BY(pmf::object_lock(this));
  guint64 pattern_data PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean enabled PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfVideoMarkClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_video_mark_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_video_mark_debug);

G_END_DECLS
