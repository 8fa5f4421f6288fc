/* PmfOpencvVideoFilter: abstract raw-video filter of the opencv module that lays image headers
 * over every frame (rows padded to 4 bytes, as frames carry them) and hands them to its
 * subclass, in place or copying as the subclass chooses. A C++ header: the operations take
 * cv::Mat headers.
 *
 * Threads: caps and frames are handled in the streaming thread; in_place is set by the
 * subclass's instance set-up and property setters. */
#pragma once

#include <pmf/video/pmfvideofilter.h>

#include <opencv2/core.hpp>

typedef struct _PmfOpencvVideoFilter PmfOpencvVideoFilter;
typedef struct _PmfOpencvVideoFilterClass PmfOpencvVideoFilterClass;

#define PMF_TYPE_OPENCV_VIDEO_FILTER (pmf_opencv_video_filter_get_type())
#define PMF_OPENCV_VIDEO_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OPENCV_VIDEO_FILTER, PmfOpencvVideoFilter))
#define PMF_OPENCV_VIDEO_FILTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_OPENCV_VIDEO_FILTER, PmfOpencvVideoFilterClass))
#define PMF_OPENCV_VIDEO_FILTER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_OPENCV_VIDEO_FILTER, PmfOpencvVideoFilterClass))

/* What an image header describes: frame size, sample depth (8 or 16 bits), channels. */
typedef struct {
  gint width, height, depth, channels;
} PmfOpencvImageHeader;

typedef PmfFlowReturn (*PmfOpencvVideoFilterTransformFunc)(PmfOpencvVideoFilter *filter,
                                                           PmfBuffer *inbuf, cv::Mat &inimg,
                                                           PmfBuffer *outbuf, cv::Mat &outimg);
typedef PmfFlowReturn (*PmfOpencvVideoFilterTransformIPFunc)(PmfOpencvVideoFilter *filter,
                                                             PmfBuffer *buf, cv::Mat &img);
typedef gboolean (*PmfOpencvVideoFilterSetCaps)(PmfOpencvVideoFilter *filter, gint in_width,
                                                gint in_height, gint in_depth, gint in_channels,
                                                gint out_width, gint out_height, gint out_depth,
                                                gint out_channels);

struct _PmfOpencvVideoFilter {
  PmfVideoFilter videofilter;

  /*< private >*/
  gboolean in_place;                  // the mode applied whenever caps are set
  PmfOpencvImageHeader *cvImage;      // input frames, NULL before caps (streaming thread)
  PmfOpencvImageHeader *out_cvImage;  // output frames of the copying mode
};

struct _PmfOpencvVideoFilterClass {
  PmfVideoFilterClass parent_class;

  PmfOpencvVideoFilterTransformFunc cv_trans_func;
  PmfOpencvVideoFilterTransformIPFunc cv_trans_ip_func;
  PmfOpencvVideoFilterSetCaps cv_set_caps;
};

GType pmf_opencv_video_filter_get_type(void);
void pmf_opencv_video_filter_set_in_place(PmfOpencvVideoFilter *filter, gboolean ip);

PMF_DEBUG_CATEGORY_EXTERN(pmf_opencv_video_filter_debug);
