/* PmfTagInject ("taginject"): passes data through and sends the tags of "tags" (the fields of
 * a tag list in text, as "title=x,artist=y") downstream as a tag event, and onto the bus as a
 * tag message, before the first buffer after start and before the first buffer after "tags"
 * changed. Streaming thread, apart from the property (any thread, object lock). */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_TAG_INJECT (pmf_tag_inject_get_type())
#define PMF_TAG_INJECT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TAG_INJECT, PmfTagInject))
#define PMF_IS_TAG_INJECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TAG_INJECT))

typedef struct _PmfTagInject PmfTagInject;
typedef struct _PmfTagInjectClass PmfTagInjectClass;

struct _PmfTagInject {
  PmfBaseTransform basetransform;

  /*< private >*/
  /* Under the object lock: */
  gchar *tags_text;   /* "tags" as set, or NULL */
  PmfTagList *tags;   /* parsed from it, or NULL when unset or not a tag list */
  gboolean tags_sent; /* the tags went out since start or since they changed */
};

struct _PmfTagInjectClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_tag_inject_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_tag_inject_debug);

G_END_DECLS
