/* PmfPluginFeature: something a plug-in module registers in the registry (an element
 * factory, a type finder, an index factory), found by its name.
 *
 * A feature has a name, unique in the registry, a rank that tells the automatic builders which
 * of several features for the same job to prefer, and the name of the plug-in that registered
 * it. The registry knows features from its cache before their module is loaded: such a feature
 * carries everything the registry needs to list and filter it, and pmf_plugin_feature_load
 * loads its module when the code itself is needed.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfPlugin PmfPlugin;
typedef struct _PmfPluginFeature PmfPluginFeature;
typedef struct _PmfPluginFeatureClass PmfPluginFeatureClass;

/* How much the automatic builders prefer a feature over others for the same job. */
typedef enum {
  PMF_RANK_NONE = 0,
  PMF_RANK_MARGINAL = 64,
  PMF_RANK_SECONDARY = 128,
  PMF_RANK_PRIMARY = 256
} PmfRank;

#define PMF_TYPE_PLUGIN_FEATURE (pmf_plugin_feature_get_type())
#define PMF_PLUGIN_FEATURE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLUGIN_FEATURE, PmfPluginFeature))
#define PMF_PLUGIN_FEATURE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PLUGIN_FEATURE, PmfPluginFeatureClass))
#define PMF_IS_PLUGIN_FEATURE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLUGIN_FEATURE))
#define PMF_IS_PLUGIN_FEATURE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PLUGIN_FEATURE))
#define PMF_PLUGIN_FEATURE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_PLUGIN_FEATURE, PmfPluginFeatureClass))
#define PMF_PLUGIN_FEATURE_CAST(obj) ((PmfPluginFeature *)(obj))

/* The feature's name (the object name, set at creation and never changed). */
#define PMF_PLUGIN_FEATURE_NAME(feature) (PMF_OBJECT_NAME(feature))

struct _PmfPluginFeature {
  PmfObject object;

  /*< private >*/
  gint loaded;        /* atomic: the module is loaded and registered the feature's code */
  guint rank;         /* under the object lock */
  gchar *plugin_name; /* set before the feature enters the registry, then read-only */

  gpointer _pmf_reserved[4];
};

struct _PmfPluginFeatureClass {
  PmfObjectClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* Answers whether |feature| is wanted; see pmf_registry_feature_filter. */
typedef gboolean (*PmfPluginFeatureFilter)(PmfPluginFeature *feature, gpointer user_data);

GType pmf_plugin_feature_get_type(void);

/* The feature's name (transfer none: valid as long as the feature). */
const gchar *pmf_plugin_feature_get_name(PmfPluginFeature *feature);

void pmf_plugin_feature_set_rank(PmfPluginFeature *feature, guint rank);
guint pmf_plugin_feature_get_rank(PmfPluginFeature *feature);

/* The name of the plug-in that registered the feature (transfer none), or NULL for a feature
 * an application registered itself. */
const gchar *pmf_plugin_feature_get_plugin_name(PmfPluginFeature *feature);

/* The plug-in that registered the feature (transfer full), or NULL. */
PmfPlugin *pmf_plugin_feature_get_plugin(PmfPluginFeature *feature);

/* Makes sure the feature's code is there, loading its module when the registry knew the
 * feature from its cache only. Returns the feature with a new reference (transfer full), or
 * NULL when the module could not be loaded or did not register the feature again. */
PmfPluginFeature *pmf_plugin_feature_load(PmfPluginFeature *feature);

/* Orders features by rank, highest first, then by name; for g_list_sort. */
gint pmf_plugin_feature_rank_compare_func(gconstpointer p1, gconstpointer p2);

/* A copy of |list| holding a new reference to each feature (free with
 * pmf_plugin_feature_list_free). */
GList *pmf_plugin_feature_list_copy(GList *list);
/* Drops the reference held on each feature of |list| and frees the list. */
void pmf_plugin_feature_list_free(GList *list);

G_END_DECLS
