/* PmfControlSource: the base of everything that yields a property's value for a stream time.
 * A source is bound to one property of one object at a time (by the controller, which calls
 * pmf_control_source_bind); subclasses answer the value.
 *
 * Threads: the value is asked for from streaming threads while the application changes the
 * source; subclasses guard their own state. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfControlSource PmfControlSource;
typedef struct _PmfControlSourceClass PmfControlSourceClass;

#define PMF_TYPE_CONTROL_SOURCE (pmf_control_source_get_type())
#define PMF_CONTROL_SOURCE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CONTROL_SOURCE, PmfControlSource))
#define PMF_IS_CONTROL_SOURCE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CONTROL_SOURCE))
#define PMF_CONTROL_SOURCE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_CONTROL_SOURCE, PmfControlSourceClass))
#define PMF_CONTROL_SOURCE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_CONTROL_SOURCE, PmfControlSourceClass))

struct _PmfControlSource {
  GObject parent;

  /*< private >*/
  /* Whether a property is bound; set once by pmf_control_source_bind (atomic). */
  gint bound;
  /* The bound property's value type, set before |bound|. */
  GType value_type;
};

/* Values of a source for a row of times: |nbsamples| values, |sample_interval| apart, written
 * to |values|, an array of the bound property's C type (gdouble for a double property, gint
 * for int, enumeration and boolean ones, and so on). */
typedef struct {
  const gchar *property_name;
  gint nbsamples;
  PmfClockTime sample_interval;
  gpointer *values;
} PmfValueArray;

struct _PmfControlSourceClass {
  GObjectClass parent_class;

  /* Takes on the type, range and default of |pspec|; FALSE when the source cannot drive a
   * property of that type. Called once, before any value is asked for. */
  gboolean (*bind)(PmfControlSource *self, GParamSpec *pspec);
  /* Sets |value| (initialised to the bound type) to the value at |timestamp|; FALSE when the
   * source has none there. Any thread. */
  gboolean (*get_value)(PmfControlSource *self, PmfClockTime timestamp, GValue *value);
};

GType pmf_control_source_get_type(void);

/* Binds |self| to the property |pspec|. A source binds once: FALSE when it is bound already
 * or cannot drive the property's type. */
gboolean pmf_control_source_bind(PmfControlSource *self, GParamSpec *pspec);

/* Sets |value|, initialised to the bound property's type, to the value at |timestamp|; FALSE
 * (and |value| untouched) when the source is unbound or has no value there. */
gboolean pmf_control_source_get_value(PmfControlSource *self, PmfClockTime timestamp,
                                      GValue *value);
/* Fills |value_array| with the values from |timestamp| on; FALSE when the source is not bound
 * or has no value at one of the times. */
gboolean pmf_control_source_get_value_array(PmfControlSource *self, PmfClockTime timestamp,
                                            PmfValueArray *value_array);

G_END_DECLS
