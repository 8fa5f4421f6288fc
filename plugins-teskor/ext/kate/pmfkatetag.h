/* PmfKateTag: passes a Kate stream through unchanged except for its comment header, which it
 * rewrites with the tags the application set on it (tag setter) or that arrived in tag events,
 * merged with the stream's own under the setter's merge mode; the vendor string stays. Factory
 * name "katetag". */
#pragma once

#include "plugins-teskor/ext/kate/pmfkateparse.h"

G_BEGIN_DECLS

#define PMF_TYPE_KATE_TAG (pmf_kate_tag_get_type())

typedef struct _PmfKateTag PmfKateTag;
typedef struct _PmfKateTagClass PmfKateTagClass;

struct _PmfKateTag {
  PmfKateParse parent;
};

struct _PmfKateTagClass {
  PmfKateParseClass parent_class;
};

GType pmf_kate_tag_get_type(void);

G_END_DECLS
