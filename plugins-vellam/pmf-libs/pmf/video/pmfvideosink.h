/* PmfVideoSink: base class of sinks that show raw video, and the centring of a picture in a
 * window.
 *
 * A PmfBaseSink that drops frames more than 20 ms late and reports its lateness upstream
 * (quality of service on). The width and height fields are the subclass's to fill: the size
 * of the picture or of the window it is shown in. The type is abstract. */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

typedef struct _PmfVideoSink PmfVideoSink;
typedef struct _PmfVideoSinkClass PmfVideoSinkClass;

#define PMF_TYPE_VIDEO_SINK (pmf_video_sink_get_type())
#define PMF_VIDEO_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_SINK, PmfVideoSink))
#define PMF_VIDEO_SINK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_VIDEO_SINK, PmfVideoSinkClass))
#define PMF_VIDEO_SINK_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_VIDEO_SINK, PmfVideoSinkClass))
#define PMF_IS_VIDEO_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_SINK))
#define PMF_IS_VIDEO_SINK_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_VIDEO_SINK))
#define PMF_VIDEO_SINK_CAST(obj) ((PmfVideoSink *)(obj))

/* The sink's width and height, for the subclass. */
#define PMF_VIDEO_SINK_WIDTH(obj) (PMF_VIDEO_SINK_CAST(obj)->width)
#define PMF_VIDEO_SINK_HEIGHT(obj) (PMF_VIDEO_SINK_CAST(obj)->height)

/* A rectangle in pixels: top-left corner and size. */
typedef struct {
  gint x;
  gint y;
  gint w;
  gint h;
} PmfVideoRectangle;

struct _PmfVideoSink {
  PmfBaseSink element;

  /*< public >*/
  gint width;
  gint height;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfVideoSinkClass {
  PmfBaseSinkClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_video_sink_get_type(void);

/* Places a picture of |src|'s size centred in |dst| and writes where into |result|. Without
 * |scaling| the picture keeps its size, cropped to |dst| where it is larger: the result is
 * the smaller width and height, offset by half the differences. With |scaling| it is made
 * as large as fits in |dst| with |src|'s aspect ratio (a |src| without area is centred
 * unscaled). Any thread. */
void pmf_video_sink_center_rect(PmfVideoRectangle src, PmfVideoRectangle dst,
                                PmfVideoRectangle *result, gboolean scaling);

G_END_DECLS
