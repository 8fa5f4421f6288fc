/* The deinterlacing methods' base classes. PmfDeinterlaceMethod turns a history of fields
 * into one progressive frame with the frame routine of the negotiated format;
 * PmfDeinterlaceSimpleMethod builds that frame line by line, copying the lines the current
 * field has and interpolating the others, each line routine seeing the neighbouring lines of
 * the last three fields through a PmfDeinterlaceScanlineData. */
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

/* One field of the history: the interlaced frame that holds it (a reference the history
 * owns) and which of its two fields it is. */
typedef struct {
  PmfBuffer *buf;
  gboolean bottom_field;
} PmfDeinterlaceField;

typedef struct _PmfDeinterlaceMethod PmfDeinterlaceMethod;
typedef struct _PmfDeinterlaceMethodClass PmfDeinterlaceMethodClass;

/* Fills |outbuf| (a frame of the set-up format and size) from the |history_count| fields at
 * |history|, oldest first; |cur_field_idx| is the current field, the ones before it are the
 * previous fields. */
typedef void (*PmfDeinterlaceMethodDeinterlaceFunction)(PmfDeinterlaceMethod *self,
                                                        const PmfDeinterlaceField *history,
                                                        guint history_count, PmfBuffer *outbuf,
                                                        int cur_field_idx);

#define PMF_TYPE_DEINTERLACE_METHOD (pmf_deinterlace_method_get_type())
#define PMF_DEINTERLACE_METHOD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DEINTERLACE_METHOD, PmfDeinterlaceMethod))
#define PMF_IS_DEINTERLACE_METHOD(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DEINTERLACE_METHOD))
#define PMF_DEINTERLACE_METHOD_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_DEINTERLACE_METHOD, PmfDeinterlaceMethodClass))
#define PMF_DEINTERLACE_METHOD_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_DEINTERLACE_METHOD, PmfDeinterlaceMethodClass))

/* Set by setup, read by the frame and line routines (the caller serialises both). */
struct _PmfDeinterlaceMethod {
  PmfObject parent;

  PmfVideoFormat format;
  int frame_width, frame_height;
  int width[4], height[4], offset[4], row_stride[4], pixel_stride[4];
  /* The class's routine for |format|, or NULL when the format is not supported. */
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame;
};

struct _PmfDeinterlaceMethodClass {
  PmfObjectClass parent_class;

  guint fields_required; /* fields the method keeps in its history */
  guint latency;         /* in fields */

  gboolean (*supported)(PmfDeinterlaceMethodClass *klass, PmfVideoFormat format, int width,
                        int height);
  void (*setup)(PmfDeinterlaceMethod *self, PmfVideoFormat format, int width, int height);

  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_yuy2;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_yvyu;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_uyvy;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_i420;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_yv12;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_y444;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_y42b;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_y41b;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_ayuv;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_nv12;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_nv21;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_argb;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_abgr;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_rgba;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_bgra;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_rgb;
  PmfDeinterlaceMethodDeinterlaceFunction deinterlace_frame_bgr;

  const gchar *name; /* long name */
  const gchar *nick;
};

GType pmf_deinterlace_method_get_type(void);

/* Whether the methods of type |type| handle frames of |format| at |width| x |height|. */
gboolean pmf_deinterlace_method_supported(GType type, PmfVideoFormat format, int width, int height);
/* Prepares |self| for frames of |format| at |width| x |height|. */
void pmf_deinterlace_method_setup(PmfDeinterlaceMethod *self, PmfVideoFormat format, int width,
                                  int height);
guint pmf_deinterlace_method_get_fields_required(PmfDeinterlaceMethod *self);
guint pmf_deinterlace_method_get_latency(PmfDeinterlaceMethod *self);

/* The lines around one output line. Letters are the position relative to the output line (tt
 * two lines above, t one above, m the line itself, b one below, bb two below), the digit the
 * field (0 the current one, 1 the one before it, 2 the one before that; p the one after it).
 * Each field holds every other line, so a pointer is set only where that field has that
 * line, and only when the field is in the history; lines beyond the top and bottom edge are
 * mirrored back inside the picture. */
typedef struct {
  const guint8 *ttp, *tp, *mp, *bp, *bbp;
  const guint8 *tt0, *t0, *m0, *b0, *bb0;
  const guint8 *tt1, *t1, *m1, *b1, *bb1;
  const guint8 *tt2, *t2, *m2, *b2, *bb2;
  gboolean bottom_field; /* the current field is the bottom one */
} PmfDeinterlaceScanlineData;

typedef struct _PmfDeinterlaceSimpleMethod PmfDeinterlaceSimpleMethod;
typedef struct _PmfDeinterlaceSimpleMethodClass PmfDeinterlaceSimpleMethodClass;

/* Writes one line at |out| (of the component the routine serves). */
typedef void (*PmfDeinterlaceSimpleMethodFunction)(PmfDeinterlaceSimpleMethod *self, guint8 *out,
                                                   const PmfDeinterlaceScanlineData *scanlines);

#define PMF_TYPE_DEINTERLACE_SIMPLE_METHOD (pmf_deinterlace_simple_method_get_type())
#define PMF_DEINTERLACE_SIMPLE_METHOD(obj)                               \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DEINTERLACE_SIMPLE_METHOD, \
                              PmfDeinterlaceSimpleMethod))
#define PMF_DEINTERLACE_SIMPLE_METHOD_CLASS(klass)                      \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_DEINTERLACE_SIMPLE_METHOD, \
                           PmfDeinterlaceSimpleMethodClass))
#define PMF_DEINTERLACE_SIMPLE_METHOD_GET_CLASS(obj)                    \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_DEINTERLACE_SIMPLE_METHOD, \
                             PmfDeinterlaceSimpleMethodClass))

struct _PmfDeinterlaceSimpleMethod {
  PmfDeinterlaceMethod parent;

  /* The routines in use for the set-up format (packed formats and the chroma plane of NV12
   * and NV21; the three planes of the planar formats, and the luma of NV12 and NV21). */
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_packed;
  PmfDeinterlaceSimpleMethodFunction copy_scanline_packed;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_planar[3];
  PmfDeinterlaceSimpleMethodFunction copy_scanline_planar[3];
};

struct _PmfDeinterlaceSimpleMethodClass {
  PmfDeinterlaceMethodClass parent_class;

  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_yuy2, copy_scanline_yuy2;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_yvyu, copy_scanline_yvyu;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_uyvy, copy_scanline_uyvy;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_ayuv, copy_scanline_ayuv;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_argb, copy_scanline_argb;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_abgr, copy_scanline_abgr;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_rgba, copy_scanline_rgba;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_bgra, copy_scanline_bgra;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_rgb, copy_scanline_rgb;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_bgr, copy_scanline_bgr;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_nv12, copy_scanline_nv12;
  PmfDeinterlaceSimpleMethodFunction interpolate_scanline_nv21, copy_scanline_nv21;

  PmfDeinterlaceSimpleMethodFunction copy_scanline_planar_y, interpolate_scanline_planar_y;
  PmfDeinterlaceSimpleMethodFunction copy_scanline_planar_u, interpolate_scanline_planar_u;
  PmfDeinterlaceSimpleMethodFunction copy_scanline_planar_v, interpolate_scanline_planar_v;
};

GType pmf_deinterlace_simple_method_get_type(void);

G_END_DECLS
