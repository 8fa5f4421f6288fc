/* PmfTunerNorm: one video standard of a tuner device, with its frame rate.
 *
 * The element creates its norms with g_object_new of this type or a subtype (which adds the
 * device's standard id) and fills the fields; the norms belong to the element. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfTunerNorm PmfTunerNorm;
typedef struct _PmfTunerNormClass PmfTunerNormClass;

#define PMF_TYPE_TUNER_NORM (pmf_tuner_norm_get_type())
#define PMF_TUNER_NORM(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TUNER_NORM, PmfTunerNorm))
#define PMF_TUNER_NORM_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_TUNER_NORM, PmfTunerNormClass))
#define PMF_IS_TUNER_NORM(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TUNER_NORM))
#define PMF_IS_TUNER_NORM_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_TUNER_NORM))

struct _PmfTunerNorm {
  GObject parent;

  /*< public >*/
  gchar *label;     /* the standard's name as the device reports it, owned by the norm */
  GValue framerate; /* frames per second, always holding a fraction */
};

struct _PmfTunerNormClass {
  GObjectClass parent;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_tuner_norm_get_type(void);

G_END_DECLS
