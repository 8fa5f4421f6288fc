/* PmfAutoDetect: the base of the automatic sinks and sources, a bin with one always ghost pad
 * ("sink" for sinks, "src" for sources, from the subclass's template). Going from NULL to READY
 * it makes the highest-ranked factory of its kind and medium (rank marginal or more) whose
 * element reaches READY, else the subclass's stand-in (a "fakesink" with "sync" on for sinks),
 * adds it (the bin's "element-added" names the choice) and points the ghost pad at the child's
 * pad of the same name. Going back to NULL it drops the child, so the next start chooses anew.
 * A sink carries the is-sink element flag from set-up on, with or without a child. */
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
  PmfPad *pad;     /* the ghost pad */
  PmfElement *kid; /* the chosen element while not in NULL; changed by state changes only */
};

struct _PmfAutoDetectClass {
  PmfBinClass parent_class;

  /* The medium whose elements are candidates (a PMF_ELEMENT_FACTORY_TYPE_MEDIA_* bit), and the
   * word for it in messages ("audio", "video"). Set by the subclass's class set-up. */
  PmfElementFactoryListType media;
  const gchar *media_name;
  /* Sources instead of sinks: the candidates are source factories, the pad is "src". Set by
   * the subclass's class set-up, which also adds the pad's template. */
  gboolean is_source;
  /* The stand-in when no candidate works (transfer full, not floating), or NULL; the sinks'
   * default makes a synchronised "fakesink". */
  PmfElement *(*make_fallback)(PmfAutoDetect *self);
};

GType pmf_auto_detect_get_type(void);

/* Makes the subclass an automatic sink or, with |is_source|, source: adds the template of its
 * always pad ("sink" or "src", any caps). For class set-up. */
void pmf_auto_detect_class_set_kind(PmfAutoDetectClass *klass, gboolean is_source);

G_END_DECLS
