/* "coglogoinsert": blends a PNG image with alpha into the bottom-right corner of I420 video, in
 * place. The PNG comes from the file "location" names or from the buffer set as "data"; it is
 * decoded once to ARGB when the element starts (or on the next buffer, when set while the
 * element runs), warning on the bus when it does not decode, and its colour and alpha are
 * converted once to the video's chroma layout.
 *
 * Threads: properties are set by the application thread while the streaming thread blends;
 * the logo state (buffer and the three frames) is guarded by the object lock. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/video/video.h>

#include "plugins-teskor/ext/cog/cogframe.h"

G_BEGIN_DECLS

#define PMF_TYPE_LOGOINSERT (pmf_logoinsert_get_type())
#define PMF_LOGOINSERT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_LOGOINSERT, PmfLogoinsert))

typedef struct _PmfLogoinsert PmfLogoinsert;
typedef struct _PmfLogoinsertClass PmfLogoinsertClass;

struct _PmfLogoinsert {
  PmfBaseTransform base_transform;

  /*< private >*/
  char *location;        /* owned; object lock */
  PmfBuffer *buffer;     /* the PNG data, owned; object lock */
  gboolean logo_pending; /* the data changed since it was last decoded; object lock */
  /* Written by set_caps, read by the streaming thread. */
  PmfVideoFormat format;
  int width;
  int height;
  guint8 *data; /* not used */
  gsize size;   /* not used */
  /* Owned references, absent until made; object lock. */
  CogFrame *overlay_frame;
  CogFrame *argb_frame;
  CogFrame *alpha_frame;
};

struct _PmfLogoinsertClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_logoinsert_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_logoinsert_debug);

G_END_DECLS
