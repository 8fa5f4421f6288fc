/* "cogcolorconvert": rewrites raw YUV video in place so that BT.601 material shows correct
 * colours on a display with other primaries, through a process-wide lookup table over every
 * (Y, Cb, Cr) triple built once with the colour maths (YCbCr -> RGB, linear light, RGB -> XYZ
 * with the SDTV primaries, XYZ -> the display's RGB, back to YCbCr).
 *
 * Threads: caps and frames in the streaming thread; the table is built once under a once-guard
 * and read without locking afterwards. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_COLORCONVERT (pmf_colorconvert_get_type())
#define PMF_COLORCONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COLORCONVERT, PmfColorconvert))

typedef struct _PmfColorconvert PmfColorconvert;
typedef struct _PmfColorconvertClass PmfColorconvertClass;

struct _PmfColorconvert {
  PmfBaseTransform base_transform;

  /*< private >*/
  char *location; /* never set or read */
  /* Written by set_caps, read by the streaming thread. */
  PmfVideoFormat format;
  int width;
  int height;
};

struct _PmfColorconvertClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_colorconvert_get_type(void);

G_END_DECLS
