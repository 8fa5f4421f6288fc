/* "videotestsrc": a source of raw video test pictures (colour bars, noise, plain colours,
 * checkers, rings, zone plates, a moving ball...) in every raw-video format.
 *
 * Frames are timestamped from the negotiated frame rate: frame n starts at
 * "timestamp-offset" + n / framerate and lasts until frame n + 1; its offset is n. A frame rate
 * of 0/1 gives one still picture, then end of stream. Without other constraints the source
 * picks 320 x 240 at 30/1. Seeks in time move to the frame that shows at the seek position. */
#pragma once

#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

/* The pictures "pattern" chooses. */
typedef enum {
  PMF_VIDEO_TEST_SRC_SMPTE,
  PMF_VIDEO_TEST_SRC_SNOW,
  PMF_VIDEO_TEST_SRC_BLACK,
  PMF_VIDEO_TEST_SRC_WHITE,
  PMF_VIDEO_TEST_SRC_RED,
  PMF_VIDEO_TEST_SRC_GREEN,
  PMF_VIDEO_TEST_SRC_BLUE,
  PMF_VIDEO_TEST_SRC_CHECKERS1,
  PMF_VIDEO_TEST_SRC_CHECKERS2,
  PMF_VIDEO_TEST_SRC_CHECKERS4,
  PMF_VIDEO_TEST_SRC_CHECKERS8,
  PMF_VIDEO_TEST_SRC_CIRCULAR,
  PMF_VIDEO_TEST_SRC_BLINK,
  PMF_VIDEO_TEST_SRC_SMPTE75,
  PMF_VIDEO_TEST_SRC_ZONE_PLATE,
  PMF_VIDEO_TEST_SRC_GAMUT,
  PMF_VIDEO_TEST_SRC_CHROMA_ZONE_PLATE,
  PMF_VIDEO_TEST_SRC_SOLID,
  PMF_VIDEO_TEST_SRC_BALL,
  PMF_VIDEO_TEST_SRC_SMPTE100,
  PMF_VIDEO_TEST_SRC_BAR
} PmfVideoTestSrcPattern;

#define PMF_TYPE_VIDEO_TEST_SRC_PATTERN (pmf_video_test_src_pattern_get_type())
GType pmf_video_test_src_pattern_get_type(void);

#define PMF_TYPE_VIDEO_TEST_SRC (pmf_video_test_src_get_type())
#define PMF_VIDEO_TEST_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_TEST_SRC, PmfVideoTestSrc))
#define PMF_IS_VIDEO_TEST_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_TEST_SRC))

typedef struct _PmfVideoTestSrc PmfVideoTestSrc;
typedef struct _PmfVideoTestSrcClass PmfVideoTestSrcClass;
typedef struct _PmfVideoTestSrcPrivate PmfVideoTestSrcPrivate;

struct _PmfVideoTestSrc {
  PmfPushSrc element;

  /*< private >*/
  PmfVideoTestSrcPrivate *priv;
};

struct _PmfVideoTestSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_video_test_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_video_test_src_debug);

G_END_DECLS
