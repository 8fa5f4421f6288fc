/* PmfTypeFindElement: finds the media type of the stream that passes it and announces it with
 * "have-type" (probability, caps), once, before any data goes out; the data then passes with
 * those caps. Factory name "typefind".
 *
 * Pull mode: when upstream can be pulled from, the type is found while the sink pad is
 * activated, from the start (and, with a known length, the end) of the stream; afterwards the
 * element pulls the stream and pushes it downstream, or downstream pulls through it. Failing
 * to find a type then fails the state change.
 * Push mode: the data is held until the type finders are nearly certain, or else up to 128 KiB
 * or the end of the stream, when the best suggestion is taken; the events that came meanwhile
 * go out first, then the data.
 *
 * No type with at least the "minimum" probability gives the STREAM error TYPE_NOT_FOUND,
 * "Could not determine type of stream.". With "force-caps" set, no type finding happens:
 * those caps are announced with the maximum probability. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfTypeFindElement PmfTypeFindElement;
typedef struct _PmfTypeFindElementClass PmfTypeFindElementClass;
typedef struct _PmfTypeFindElementPrivate PmfTypeFindElementPrivate;

#define PMF_TYPE_TYPE_FIND_ELEMENT (pmf_type_find_element_get_type())
#define PMF_TYPE_FIND_ELEMENT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TYPE_FIND_ELEMENT, PmfTypeFindElement))
#define PMF_IS_TYPE_FIND_ELEMENT(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TYPE_FIND_ELEMENT))

struct _PmfTypeFindElement {
  PmfElement element;

  /*< private >*/
  PmfTypeFindElementPrivate *priv;
};

struct _PmfTypeFindElementClass {
  PmfElementClass parent_class;

  /* signals */
  void (*have_type)(PmfTypeFindElement *element, guint probability, const PmfCaps *caps);
};

GType pmf_type_find_element_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_type_find_debug);

G_END_DECLS
