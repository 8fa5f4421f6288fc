/* "cogcolorspace": converts raw video between nine YUV layouts and eight 32-bit RGB orders of
 * the same size: 39 common pairs through one picture-conversion kernel (fast paths, used for
 * even sizes), every other pair and odd sizes through a chain of cog virtual frames built from
 * the caps' colour matrix and chroma siting and from "quality".
 *
 * Threads: "quality" is set by the application and read per frame under the object lock;
 * frames are converted in the streaming thread. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_COGCOLORSPACE (pmf_cogcolorspace_get_type())
#define PMF_COGCOLORSPACE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COGCOLORSPACE, PmfCogcolorspace))

typedef struct _PmfCogcolorspace PmfCogcolorspace;
typedef struct _PmfCogcolorspaceClass PmfCogcolorspaceClass;

struct _PmfCogcolorspace {
  PmfBaseTransform base_transform;

  /*< private >*/
  int quality; /* guarded by the object lock */
};

struct _PmfCogcolorspaceClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_cogcolorspace_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cogcolorspace_debug);

G_END_DECLS
