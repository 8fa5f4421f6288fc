/* PmfVideoFilter2: base class of the raw-video filters that work per format.
 *
 * A subclass registers a table of per-format functions with
 * pmf_video_filter2_class_add_functions in its class set-up and overrides start and stop (the
 * base's report failure). The base negotiates raw video (the same caps on both sides), keeps
 * the negotiated format and size, and hands every frame, in place, to the function of the
 * table's entry for the negotiated format; a format without an entry fails the frame. Its
 * templates are "sink" and "src" with I420 raw video. The type is abstract.
 *
 * Threads: format, width and height are written by set_caps and read by the streaming thread
 * that follows it (caps are set from the streaming thread, or before streaming starts). */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

typedef struct _PmfVideoFilter2 PmfVideoFilter2;
typedef struct _PmfVideoFilter2Class PmfVideoFilter2Class;

#define PMF_TYPE_VIDEO_FILTER2 (pmf_video_filter2_get_type())
#define PMF_VIDEO_FILTER2(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_FILTER2, PmfVideoFilter2))
#define PMF_VIDEO_FILTER2_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_VIDEO_FILTER2, PmfVideoFilter2Class))
#define PMF_VIDEO_FILTER2_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_VIDEO_FILTER2, PmfVideoFilter2Class))
#define PMF_IS_VIDEO_FILTER2(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_FILTER2))

/* One format's functions: a copying filter (not dispatched by the base) and an in-place one,
 * each over the lines from |start| to before |end|. A table ends with an entry whose format
 * is PMF_VIDEO_FORMAT_UNKNOWN (0). */
typedef struct {
  PmfVideoFormat format;
  PmfFlowReturn (*filter)(PmfVideoFilter2 *filter, PmfBuffer *inbuf, PmfBuffer *outbuf, int start,
                          int end);
  PmfFlowReturn (*filter_ip)(PmfVideoFilter2 *filter, PmfBuffer *buffer, int start, int end);
  /*< private >*/
  gpointer _pmf_reserved[20];
} PmfVideoFilter2Functions;

struct _PmfVideoFilter2 {
  PmfBaseTransform base_transform;

  /*< private >*/
  PmfVideoFormat format;
  gint width;
  gint height;
  gpointer _pmf_reserved[20];
};

struct _PmfVideoFilter2Class {
  PmfBaseTransformClass base_transform_class;

  /*< private >*/
  const PmfVideoFilter2Functions *functions;
  /* Reserved for subclasses; the base does not call it. */
  void (*prefilter)(PmfVideoFilter2 *filter, PmfBuffer *inbuf);
  gpointer _pmf_reserved[20];
};

GType pmf_video_filter2_get_type(void);

/* Makes |functions| (which must live as long as the class) the table of |klass|. */
void pmf_video_filter2_class_add_functions(PmfVideoFilter2Class *klass,
                                           const PmfVideoFilter2Functions *functions);

G_END_DECLS
