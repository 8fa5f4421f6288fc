/* PmfFisheye ("fisheye"): bends the picture like a fisheye lens, magnifying the centre about
 * three times while the corners stay in place. Off-edge positions take the nearest edge pixel. */
#pragma once

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

G_BEGIN_DECLS

#define PMF_TYPE_FISHEYE (pmf_fisheye_get_type())
#define PMF_FISHEYE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FISHEYE, PmfFisheye))

typedef struct _PmfFisheye PmfFisheye;
typedef struct _PmfFisheyeClass PmfFisheyeClass;

struct _PmfFisheye {
  PmfGeometricTransform element;
};

struct _PmfFisheyeClass {
  PmfGeometricTransformClass parent_class;
};

GType pmf_fisheye_get_type(void);

/* Registers "fisheye" at rank 0 with |plugin|. */
gboolean pmf_fisheye_plugin_init(PmfPlugin *plugin);

G_END_DECLS
