/* PmfMemIndex: an index that keeps its entries in memory for the life of the index and answers
 * look-ups from them. Factory name "memindex". */
#pragma once

#include <pmf/pmfindexfactory.h>

G_BEGIN_DECLS

typedef struct _PmfMemIndex PmfMemIndex;
typedef struct _PmfMemIndexClass PmfMemIndexClass;
typedef struct _PmfMemIndexPrivate PmfMemIndexPrivate;

#define PMF_TYPE_MEM_INDEX (pmf_mem_index_get_type())
#define PMF_MEM_INDEX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MEM_INDEX, PmfMemIndex))
#define PMF_IS_MEM_INDEX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MEM_INDEX))

struct _PmfMemIndex {
  PmfIndex parent;

  /*< private >*/
  PmfMemIndexPrivate *priv;
};

struct _PmfMemIndexClass {
  PmfIndexClass parent_class;
};

GType pmf_mem_index_get_type(void);

/* Registers the index kind "memindex" for |plugin|. */
gboolean pmf_mem_index_plugin_init(PmfPlugin *plugin);

G_END_DECLS
