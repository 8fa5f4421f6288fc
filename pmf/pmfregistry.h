/* PmfRegistry: the plug-ins the framework knows and the features they register.
 *
 * The default registry is built when the framework starts: it reads its cache file, which
 * lists what each module of the plug-in path registers, and scans the modules that are new or
 * changed since (in a separate process, pmf-plugin-scanner, so that a module that crashes
 * while loading cannot take the program down; it is recorded as failed and skipped). Modules
 * are loaded into the program only when one of their features is used.
 *
 * The plug-in path: the directories of the environment variable PMF_PLUGIN_PATH and of the
 * option "--pmf-plugin-path", then the build tree's plug-in directory, then the installed one.
 * The cache file is PMF_REGISTRY when that variable is set, otherwise a file in the user's
 * cache directory.
 *
 * Signals, emitted without any lock held: "plugin-added" (PmfPlugin *) and "feature-added"
 * (PmfPluginFeature *).
 *
 * Threads: every function may be called from any thread. Filters run without the registry's
 * lock held, over a snapshot of its lists. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfplugin.h>
#include <pmf/pmfpluginfeature.h>

G_BEGIN_DECLS

typedef struct _PmfRegistry PmfRegistry;
typedef struct _PmfRegistryClass PmfRegistryClass;

#define PMF_TYPE_REGISTRY (pmf_registry_get_type())
#define PMF_REGISTRY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_REGISTRY, PmfRegistry))
#define PMF_REGISTRY_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_REGISTRY, PmfRegistryClass))
#define PMF_IS_REGISTRY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_REGISTRY))
#define PMF_IS_REGISTRY_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_REGISTRY))
#define PMF_REGISTRY_CAST(obj) ((PmfRegistry *)(obj))

struct _PmfRegistry {
  PmfObject object;

  /*< private >*/
  gpointer priv;
  gpointer _pmf_reserved[4];
};

struct _PmfRegistryClass {
  PmfObjectClass parent_class;

  /* signals */
  void (*plugin_added)(PmfRegistry *registry, PmfPlugin *plugin);
  void (*feature_added)(PmfRegistry *registry, PmfPluginFeature *feature);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* Answers whether |plugin| is wanted; see pmf_registry_plugin_filter. */
typedef gboolean (*PmfPluginFilter)(PmfPlugin *plugin, gpointer user_data);

GType pmf_registry_get_type(void);

/* The registry of the process (transfer none). */
PmfRegistry *pmf_registry_get_default(void);

/* Adds |plugin|, taking its floating reference or a new one. FALSE when the registry has a
 * plug-in of that name already. */
gboolean pmf_registry_add_plugin(PmfRegistry *registry, PmfPlugin *plugin);
/* Removes |plugin| and its features. */
void pmf_registry_remove_plugin(PmfRegistry *registry, PmfPlugin *plugin);

/* Adds |feature|, taking its floating reference or a new one. FALSE when the registry has a
 * feature of that name already. */
gboolean pmf_registry_add_feature(PmfRegistry *registry, PmfPluginFeature *feature);
void pmf_registry_remove_feature(PmfRegistry *registry, PmfPluginFeature *feature);

/* The plug-ins (free with pmf_plugin_list_free). */
GList *pmf_registry_get_plugin_list(PmfRegistry *registry);
/* The features of |type| or a subtype, in the order they were added (free with
 * pmf_plugin_feature_list_free). */
GList *pmf_registry_get_feature_list(PmfRegistry *registry, GType type);
/* The features registered by the plug-in named |name| (free with pmf_plugin_feature_list_free). */
GList *pmf_registry_get_feature_list_by_plugin(PmfRegistry *registry, const gchar *name);

/* A number that changes whenever a feature is added or removed, so that lists built from the
 * registry can tell when they are out of date. */
guint32 pmf_registry_get_feature_list_cookie(PmfRegistry *registry);

/* The plug-ins or features for which |filter| answers TRUE, in registry order; only the first
 * one when |first| is TRUE (free with pmf_plugin_list_free / pmf_plugin_feature_list_free). */
GList *pmf_registry_plugin_filter(PmfRegistry *registry, PmfPluginFilter filter, gboolean first,
                                  gpointer user_data);
GList *pmf_registry_feature_filter(PmfRegistry *registry, PmfPluginFeatureFilter filter,
                                   gboolean first, gpointer user_data);

/* Look-ups; each returns a new reference (transfer full) or NULL. */
PmfPlugin *pmf_registry_find_plugin(PmfRegistry *registry, const gchar *name);
/* The feature named |name| when it is of |type| or a subtype. */
PmfPluginFeature *pmf_registry_find_feature(PmfRegistry *registry, const gchar *name, GType type);
PmfPluginFeature *pmf_registry_lookup_feature(PmfRegistry *registry, const gchar *name);
/* The plug-in whose module file has the path |filename|. */
PmfPlugin *pmf_registry_lookup(PmfRegistry *registry, const gchar *filename);

/* Scans the modules of directory |path| that the registry does not know yet or that changed
 * since it read them. TRUE when the registry changed. When the scanner program cannot run, the
 * modules are loaded into this process, and so register in the default registry. */
gboolean pmf_registry_scan_path(PmfRegistry *registry, const gchar *path);

/* For the registry scanner program. When TRUE, set before the framework starts, the registry
 * neither reads nor writes its cache file. */
extern gboolean _pmf_disable_registry_cache;

/* The scanner program's work: answers the requests of the process that started it, on its
 * standard input and output, until that process says it is done (TRUE) or the exchange breaks
 * down (FALSE). Runs once, after the framework started. */
gboolean _pmf_plugin_loader_client_run(void);

G_END_DECLS
