/* PmfAutoDetect: the base of the automatic sinks, a bin with an always "sink" ghost pad. Going
 * from NULL to READY it makes the highest-ranked sink factory of its medium (rank marginal or
 * more) whose element reaches READY, else a "fakesink" with "sync" on, adds it (the bin's
 * "element-added" names the choice) and points the ghost pad at the child's "sink" pad. Going
 * back to NULL it drops the child, so the next start chooses anew. It carries the is-sink
 * element flag from set-up on, with or without a child. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfAutoDetect PmfAutoDetect;
typedef struct _PmfAutoDetectClass PmfAutoDetectClass;

#define PMF_TYPE_AUTO_DETECT (pmf_auto_detect_get_type())
#define PMF_AUTO_DETECT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUTO_DETECT, PmfAutoDetect))
#define PMF_AUTO_DETECT_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUTO_DETECT, PmfAutoDetectClass))
#define PMF_AUTO_DETECT_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AUTO_DETECT, PmfAutoDetectClass))
#define PMF_IS_AUTO_DETECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUTO_DETECT))

struct _PmfAutoDetect {
  PmfBin bin;

  /*< private >*/
  PmfPad *pad;     /* the "sink" ghost pad */
  PmfElement *kid; /* the chosen sink while not in NULL; changed by state changes only */
};

struct _PmfAutoDetectClass {
  PmfBinClass parent_class;

  /* The medium whose sinks are candidates (a PMF_ELEMENT_FACTORY_TYPE_MEDIA_* bit), and the
   * word for it in messages ("audio", "video"). Set by the subclass's class set-up. */
  PmfElementFactoryListType media;
  const gchar *media_name;
};

GType pmf_auto_detect_get_type(void);

G_END_DECLS
