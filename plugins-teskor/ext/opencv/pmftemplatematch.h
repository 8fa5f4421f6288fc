/* PmfTemplateMatch ("templatematch"): finds the best match of a template image in every
 * 24-bit RGB frame, posts its place and score as a "template_match" message and outlines it
 * when "display" is set. Without a template the frames pass unchanged.
 *
 * Threads: the element's object lock guards the method, the display flag, the template's file
 * name and image (set by the application thread); the frame size and the result image belong
 * to the streaming thread. */
#pragma once

#include <pmf/pmf.h>

typedef struct _PmfTemplateMatch PmfTemplateMatch;
typedef struct _PmfTemplateMatchClass PmfTemplateMatchClass;
typedef struct _PmfTemplateMatchPrivate PmfTemplateMatchPrivate;

#define PMF_TYPE_TEMPLATE_MATCH (pmf_templatematch_get_type())
#define PMF_TEMPLATE_MATCH(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TEMPLATE_MATCH, PmfTemplateMatch))

struct _PmfTemplateMatch {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  PmfTemplateMatchPrivate *priv;
};

struct _PmfTemplateMatchClass {
  PmfElementClass parent_class;
};

GType pmf_templatematch_get_type(void);
gboolean pmf_templatematch_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_templatematch_debug);
