/* "colorspace": converts raw video between pixel formats and colour matrices, keeping the
 * frame size, frame rate and pixel aspect ratio.
 *
 * The caps offered on the other pad are the given caps first (so that equal caps pass
 * through), then every format the template lists with the same size and rate, those with
 * alpha first when the given caps have alpha. A caps change creates a new converter for the
 * pair; a pair the converter cannot write (a format without unpack or pack routine, or two
 * colour matrices with no conversion between them) is refused, unless the caps are equal and
 * frames pass through untouched. Paletted output carries the converter's palette in the
 * caps field "palette_data"; paletted input must carry its own.
 *
 * Threads: caps are set from any thread that negotiates, frames are converted in the
 * streaming thread; "dither" may be set from any thread and applies from the next frame. */
#pragma once

#include <pmf/colorspace/colorspace.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

/* The values of "dither", as the converter's dither setting takes them. */
typedef enum {
  PMF_COLORSPACE_DITHER_NONE,
  PMF_COLORSPACE_DITHER_VERTERR,
  PMF_COLORSPACE_DITHER_HALFTONE
} PmfColorspaceDitherMethod;

#define PMF_TYPE_COLORSPACE_DITHER_METHOD (pmf_colorspace_dither_method_get_type())
GType pmf_colorspace_dither_method_get_type(void);

#define PMF_TYPE_CSP (pmf_csp_get_type())
#define PMF_CSP(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CSP, PmfCsp))
#define PMF_IS_CSP(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CSP))

typedef struct _PmfCsp PmfCsp;
typedef struct _PmfCspClass PmfCspClass;

struct _PmfCsp {
  PmfVideoFilter element;

  /*< private >*/
  /* Set by set_caps, read by the streaming thread: the caps are never changed while a frame
   * is being converted. The formats are UNKNOWN before the first accepted caps and after a
   * refused caps change. */
  gint width, height;
  gboolean interlaced;
  PmfVideoFormat from_format, to_format;
  ColorSpaceColorSpec from_spec, to_spec;
  ColorspaceConvert *convert; /* owned; NULL without accepted caps */

  /* "dither" (a PmfColorspaceDitherMethod): written by any thread, read once per frame,
   * atomically. */
  gint dither;
};

struct _PmfCspClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_csp_get_type(void);

G_END_DECLS
