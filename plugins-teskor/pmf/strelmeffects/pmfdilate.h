/* PmfDilate ("dilate"): each pixel of 32-bit RGB video takes the colour of the brightest of
 * itself and its four neighbours, or of the darkest with "erode" (dilate_process.h). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_DILATE (pmf_dilate_get_type())
#define PMF_DILATE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DILATE, PmfDilate))

typedef struct _PmfDilate PmfDilate;
typedef struct _PmfDilateClass PmfDilateClass;

struct _PmfDilate {
  PmfVideoFilter videofilter;

  /*< private >*/
  gboolean erode PMF_GUARDED_BY(pmf::object_lock(this)); /* "erode" */

  /* The negotiated frames: streaming thread. */
  PmfVideoFormat format;
  gint width, height;
};

struct _PmfDilateClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_dilate_get_type(void);

/* Registers "dilate" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_dilate_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_dilate_debug);

G_END_DECLS
