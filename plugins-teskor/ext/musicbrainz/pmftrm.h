/* PmfTRM: the element that computed MusicBrainz TRM identifiers with libmusicbrainz. That
 * library and the identifier service no longer exist, so the element is registered with its
 * details, pads and properties, and its change from NULL to READY fails with a library
 * initialisation error saying so. Factory name "trm". */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfTRM PmfTRM;
typedef struct _PmfTRMClass PmfTRMClass;

#define PMF_TYPE_TRM (pmf_trm_get_type())
#define PMF_TRM(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TRM, PmfTRM))

struct _PmfTRM {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  gchar *proxy_address PMF_GUARDED_BY(pmf::object_lock(this));
  guint proxy_port PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfTRMClass {
  PmfElementClass parent_class;
};

GType pmf_trm_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_trm_debug);

G_END_DECLS
