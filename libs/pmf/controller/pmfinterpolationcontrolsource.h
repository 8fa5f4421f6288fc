/* PmfInterpolationControlSource: a control source over set points (stream time → value).
 * Between two points the value holds the earlier point's value (PMF_INTERPOLATE_NONE) or
 * moves on a straight line to the later one (PMF_INTERPOLATE_LINEAR); after the last point it
 * holds the last value, and before the first point it is the property's default. Linear
 * values are clamped to the property's range and rounded to the nearest whole number for
 * integer properties; boolean and enumeration properties always hold (a line between two
 * choices means nothing).
 *
 * It drives properties of type boolean, enumeration, int, uint, long, ulong, int64, uint64,
 * float and double. Points are set once the source is bound (pmf_controller_set_control_source).
 *
 * Threads: points and the mode may be changed from any thread while streaming threads ask for
 * values; the source's own lock guards them. */
#pragma once

#include <pmf/controller/pmfcontrolsource.h>

G_BEGIN_DECLS

typedef struct _PmfInterpolationControlSource PmfInterpolationControlSource;
typedef struct _PmfInterpolationControlSourceClass PmfInterpolationControlSourceClass;
typedef struct _PmfInterpolationControlSourcePrivate PmfInterpolationControlSourcePrivate;

#define PMF_TYPE_INTERPOLATION_CONTROL_SOURCE (pmf_interpolation_control_source_get_type())
#define PMF_INTERPOLATION_CONTROL_SOURCE(obj)                               \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INTERPOLATION_CONTROL_SOURCE, \
                              PmfInterpolationControlSource))
#define PMF_IS_INTERPOLATION_CONTROL_SOURCE(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_INTERPOLATION_CONTROL_SOURCE))

/* How values between set points are found. The numbers are part of the interface: programs
 * pass them as plain integers. */
typedef enum {
  PMF_INTERPOLATE_NONE = 0,   /* the earlier point's value holds until the next point */
  PMF_INTERPOLATE_LINEAR = 2, /* a straight line between neighbouring points */
} PmfInterpolateMode;

struct _PmfInterpolationControlSource {
  PmfControlSource parent;

  /*< private >*/
  PmfInterpolationControlSourcePrivate *priv;
};

struct _PmfInterpolationControlSourceClass {
  PmfControlSourceClass parent_class;
};

GType pmf_interpolation_control_source_get_type(void);

/* A new, unbound source in mode PMF_INTERPOLATE_NONE, without points. */
PmfInterpolationControlSource *pmf_interpolation_control_source_new(void);

/* Sets the mode; FALSE (mode unchanged) for a mode this source does not know. */
gboolean pmf_interpolation_control_source_set_interpolation_mode(
    PmfInterpolationControlSource *self, PmfInterpolateMode mode);

/* Sets the point at |timestamp| (a valid time) to |value|, replacing one at the same time.
 * |value| must hold the bound property's type or one GLib transforms into it, and is brought
 * into the property's range; FALSE when the source is unbound or the value does not fit. */
gboolean pmf_interpolation_control_source_set(PmfInterpolationControlSource *self,
                                              PmfClockTime timestamp, const GValue *value);

/* Removes the point at |timestamp|; FALSE when there is none. */
gboolean pmf_interpolation_control_source_unset(PmfInterpolationControlSource *self,
                                                PmfClockTime timestamp);

/* Removes every point. */
void pmf_interpolation_control_source_unset_all(PmfInterpolationControlSource *self);

/* The number of points. */
guint pmf_interpolation_control_source_get_count(PmfInterpolationControlSource *self);

G_END_DECLS
