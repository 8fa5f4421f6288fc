/* Parameter specifications for properties that hold the framework's own value types. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define PMF_TYPE_PARAM_FRACTION (pmf_param_spec_fraction_get_type())
#define PMF_IS_PARAM_SPEC_FRACTION(pspec) \
  (G_TYPE_CHECK_INSTANCE_TYPE((pspec), PMF_TYPE_PARAM_FRACTION))
#define PMF_PARAM_SPEC_FRACTION(pspec) \
  (G_TYPE_CHECK_INSTANCE_CAST((pspec), PMF_TYPE_PARAM_FRACTION, PmfParamSpecFraction))

/* A property holding a PMF_TYPE_FRACTION between a minimum and a maximum (inclusive). */
typedef struct _PmfParamSpecFraction {
  GParamSpec parent_instance;

  gint min_num, min_den;
  gint max_num, max_den;
  gint def_num, def_den;
} PmfParamSpecFraction;

GType pmf_param_spec_fraction_get_type(void);

/* NULL (and a critical) when a denominator is 0 or the default lies outside the range. */
GParamSpec *pmf_param_spec_fraction(const gchar *name, const gchar *nick, const gchar *blurb,
                                    gint min_num, gint min_denom, gint max_num, gint max_denom,
                                    gint default_num, gint default_denom, GParamFlags flags);

G_END_DECLS
