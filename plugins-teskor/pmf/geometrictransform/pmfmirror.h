/* PmfMirror ("mirror"): keeps the half of the picture that "mode" names (left, right, top
 * or bottom) and shows its mirror image on the other half. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

/* The half that "mode" keeps. */
typedef enum {
  PMF_MIRROR_MODE_LEFT,
  PMF_MIRROR_MODE_RIGHT,
  PMF_MIRROR_MODE_TOP,
  PMF_MIRROR_MODE_BOTTOM
} PmfMirrorMode;

#define PMF_TYPE_MIRROR_MODE (pmf_mirror_mode_get_type())
GType pmf_mirror_mode_get_type(void);

#define PMF_TYPE_MIRROR (pmf_mirror_get_type())
#define PMF_MIRROR(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MIRROR, PmfMirror))

typedef struct _PmfMirror PmfMirror;
typedef struct _PmfMirrorClass PmfMirrorClass;

struct _PmfMirror {
  PmfGeometricTransform element;

  /*< private >*/
  /* Properties: */
  PmfMirrorMode mode PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfMirrorClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_mirror_get_type(void);

/* Registers "mirror" at rank 0 with |plugin|. */
gboolean pmf_mirror_plugin_init(PmfPlugin *plugin);

G_END_DECLS
