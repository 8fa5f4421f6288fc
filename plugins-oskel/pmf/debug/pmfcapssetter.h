/* PmfCapsSetter ("capssetter"): passes data through unchanged but rewrites the caps it
 * carries: the fields of "caps" are set in every structure of the input caps ("join": only in
 * structures of the same media type as "caps"; "replace": after dropping all of the input's
 * fields, and under the media type of "caps"). The input's caps decide the output's, and
 * buffers go on with them, their data untouched; downstream is offered upstream's
 * possibilities rewritten alike. A new "caps" applies from the next caps the input gets. Pad
 * functions in their usual threads; the properties under the object lock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_CAPS_SETTER (pmf_caps_setter_get_type())
#define PMF_CAPS_SETTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAPS_SETTER, PmfCapsSetter))
#define PMF_IS_CAPS_SETTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAPS_SETTER))

typedef struct _PmfCapsSetter PmfCapsSetter;
typedef struct _PmfCapsSetterClass PmfCapsSetterClass;

struct _PmfCapsSetter {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad; /* set at instance set-up, constant after */
  PmfPad *srcpad;  /* set at instance set-up, constant after */

  /* Properties, under the object lock: */
  PmfCaps *caps; /* "caps", never NULL (empty caps: nothing is set) */
  gboolean join;
  gboolean replace;
};

struct _PmfCapsSetterClass {
  PmfElementClass parent_class;
};

GType pmf_caps_setter_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_caps_setter_debug);

G_END_DECLS
