/* PmfTypeFindFactory: a type finder in the registry, with the file extensions and the caps of
 * the media types it can recognise.
 *
 * Type finders are registered with pmf_type_find_register. The registry lists them from its
 * cache without loading their module; pmf_type_find_factory_call_function loads it when the
 * type finder is first run.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <pmf/pmfcaps.h>
#include <pmf/pmfpluginfeature.h>
#include <pmf/pmftypefind.h>

G_BEGIN_DECLS

typedef struct _PmfTypeFindFactory PmfTypeFindFactory;
typedef struct _PmfTypeFindFactoryClass PmfTypeFindFactoryClass;

#define PMF_TYPE_TYPE_FIND_FACTORY (pmf_type_find_factory_get_type())
#define PMF_TYPE_FIND_FACTORY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TYPE_FIND_FACTORY, PmfTypeFindFactory))
#define PMF_IS_TYPE_FIND_FACTORY(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TYPE_FIND_FACTORY))
#define PMF_TYPE_FIND_FACTORY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_TYPE_FIND_FACTORY, PmfTypeFindFactoryClass))
#define PMF_IS_TYPE_FIND_FACTORY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_TYPE_FIND_FACTORY))

struct _PmfTypeFindFactory {
  PmfPluginFeature feature;

  /*< private >*/
  /* All under the object lock. */
  PmfTypeFindFunction function; /* NULL until the module registered it in this process */
  gchar **extensions;           /* NULL-terminated, may be NULL */
  PmfCaps *caps;                /* a reference, or NULL */
  gpointer user_data;
  GDestroyNotify user_data_notify;

  gpointer _pmf_reserved[4];
};

struct _PmfTypeFindFactoryClass {
  PmfPluginFeatureClass parent;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_type_find_factory_get_type(void);

/* Every type finder of the default registry (transfer full: free with
 * pmf_plugin_feature_list_free), in no particular order. */
GList *pmf_type_find_factory_get_list(void);

/* The file extensions of the media the type finder recognises, without the dot (transfer
 * none: valid as long as the factory), or NULL. */
gchar **pmf_type_find_factory_get_extensions(PmfTypeFindFactory *factory);

/* The caps the type finder may suggest (transfer none: valid as long as the factory), or NULL
 * when it did not say. */
PmfCaps *pmf_type_find_factory_get_caps(PmfTypeFindFactory *factory);

/* Runs the type finder on |find|, loading its module first when needed; does nothing when the
 * module cannot be loaded. */
void pmf_type_find_factory_call_function(PmfTypeFindFactory *factory, PmfTypeFind *find);

G_END_DECLS
