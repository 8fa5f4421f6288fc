/* PmfGeometricTransform: base class of the filters that move pixels around.
 *
 * For each output pixel the subclass's map_func gives the input position to sample (inverse
 * mapping); the base samples the input pixel the position falls in. Positions outside the
 * picture follow off_edge_pixels: 0 black, 1 the nearest edge pixel, 2 wrapped around. With
 * precalc_map (the default) the positions are computed once per picture size into map, rebuilt
 * after new caps or a changed property of the subclass; prepare_func, when given, runs before
 * each rebuild. Formats: one-plane packed AYUV and the 32-bit RGB orders.
 *
 * Threads: the object lock guards needs_remap and the properties of the subclasses, which may
 * change on any thread while the picture flows; the base holds it while it calls prepare_func
 * and map_func. The other fields are written by set_caps and read by the transform, both on
 * the streaming thread (or before streaming starts). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

typedef struct _PmfGeometricTransform PmfGeometricTransform;
typedef struct _PmfGeometricTransformClass PmfGeometricTransformClass;

#define PMF_TYPE_GEOMETRIC_TRANSFORM (pmf_geometric_transform_get_type())
#define PMF_GEOMETRIC_TRANSFORM(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GEOMETRIC_TRANSFORM, PmfGeometricTransform))
#define PMF_GEOMETRIC_TRANSFORM_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_GEOMETRIC_TRANSFORM, PmfGeometricTransformClass))
#define PMF_GEOMETRIC_TRANSFORM_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_GEOMETRIC_TRANSFORM, PmfGeometricTransformClass))

/* The formats the transforms take. */
#define PMF_GEOMETRIC_TRANSFORM_CAPS                                                              \
  PMF_VIDEO_CAPS_YUV("AYUV")                                                                      \
  ";" PMF_VIDEO_CAPS_ARGB ";" PMF_VIDEO_CAPS_BGRA ";" PMF_VIDEO_CAPS_ABGR ";" PMF_VIDEO_CAPS_RGBA \
  ";" PMF_VIDEO_CAPS_xRGB ";" PMF_VIDEO_CAPS_xBGR ";" PMF_VIDEO_CAPS_BGRx ";" PMF_VIDEO_CAPS_RGBx

/* Both run with the object lock of |gt| held; a subclass reads its properties through a plain
 * cast of |gt| (reinterpret_cast), which the thread-safety analysis follows. */
typedef gboolean (*PmfGeometricTransformMapFunc)(PmfGeometricTransform *gt, gint x, gint y,
                                                 gdouble *in_x, gdouble *in_y);
typedef gboolean (*PmfGeometricTransformPrepareFunc)(PmfGeometricTransform *gt);

struct _PmfGeometricTransform {
  PmfVideoFilter videofilter;

  gint width, height;
  PmfVideoFormat format;
  gint pixel_stride;
  gint row_stride;

  gboolean precalc_map;
  gboolean needs_remap PMF_GUARDED_BY(pmf::object_lock(this));
  gint off_edge_pixels;
  /* width * height pairs of input x and y, row by row, when precalc_map. */
  gdouble *map;
};

struct _PmfGeometricTransformClass {
  PmfVideoFilterClass parent_class;

  PmfGeometricTransformMapFunc map_func;
  PmfGeometricTransformPrepareFunc prepare_func;
};

GType pmf_geometric_transform_get_type(void);

/* Marks the map for a rebuild before the next picture, after a property the map depends on
 * changed. The caller holds the object lock of |gt|. */
void pmf_geometric_transform_set_need_remap(PmfGeometricTransform *gt)
    PMF_REQUIRES(pmf::object_lock(gt));

G_END_DECLS
