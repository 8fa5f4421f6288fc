/* PmfIndexFactory: a kind of index in the registry, made by name.
 *
 * Index kinds are registered by plug-in modules with pmf_index_register (the core indexers
 * register "memindex" and "fileindex"). The registry lists them from its cache without loading
 * their module; creating an index loads it.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <pmf/pmfindex.h>
#include <pmf/pmfpluginfeature.h>

G_BEGIN_DECLS

typedef struct _PmfIndexFactory PmfIndexFactory;
typedef struct _PmfIndexFactoryClass PmfIndexFactoryClass;

#define PMF_TYPE_INDEX_FACTORY (pmf_index_factory_get_type())
#define PMF_INDEX_FACTORY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INDEX_FACTORY, PmfIndexFactory))
#define PMF_IS_INDEX_FACTORY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_INDEX_FACTORY))
#define PMF_INDEX_FACTORY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_INDEX_FACTORY, PmfIndexFactoryClass))
#define PMF_IS_INDEX_FACTORY_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_INDEX_FACTORY))

struct _PmfIndexFactory {
  PmfPluginFeature feature;

  /*< private >*/
  /* Under the object lock. */
  gchar *longdesc; /* what the index kind is */
  GType type;      /* 0 until the module registered it in this process */

  gpointer _pmf_reserved[4];
};

struct _PmfIndexFactoryClass {
  PmfPluginFeatureClass parent;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_index_factory_get_type(void);

/* Registers the index kind |name| of |plugin| (NULL: of the application): indexes of |type|
 * (a PmfIndex subtype) described by |longdesc|. FALSE when the registry refuses the name. */
gboolean pmf_index_register(PmfPlugin *plugin, const gchar *name, const gchar *longdesc, guint rank,
                            GType type);

/* The index kind named |name| in the default registry (transfer full), or NULL. */
PmfIndexFactory *pmf_index_factory_find(const gchar *name);

/* The description of the index kind (transfer none: valid as long as the factory). */
const gchar *pmf_index_factory_get_longdesc(PmfIndexFactory *factory);

/* A new index of the factory's kind (transfer full, floating), or NULL when its module cannot
 * be loaded. */
PmfIndex *pmf_index_factory_create(PmfIndexFactory *factory);

/* A new index of the kind named |name| (transfer full, floating), or NULL when there is no
 * such kind or it cannot be loaded. */
PmfIndex *pmf_index_factory_make(const gchar *name);

G_END_DECLS
