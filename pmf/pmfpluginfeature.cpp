// PmfPluginFeature: the base of what plug-ins register, and the registration steps shared by
// the feature kinds.

#include <pmf/pmfpluginfeature.h>

#include <pmf/cxx/lock.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfpluginfeature_private.h>
#include <pmf/pmfregistry.h>
#include <pmf/pmfregistry_private.h>

#include <cstring>
#include <vector>

// Ties a named, ranked feature to the plug-in that provides it, and brings in that plug-in's code
// on demand. Registration runs in two steps: claim_feature finds or makes the feature, the kind
// fills it in, and complete_feature_registration publishes it. pmf_plugin_feature_load goes the
// other way, from the feature through its plug-in's name to the module, whose init function is
// expected to complete the same object. The atomic loaded flag joins both paths.
G_DEFINE_ABSTRACT_TYPE(PmfPluginFeature, pmf_plugin_feature, PMF_TYPE_OBJECT)

namespace {

// Guards kinds. Kinds register at start-up and are looked up whenever a record is read.
pmf::StaticMutex kinds_lock;
std::vector<const pmf::detail::FeatureKind *> kinds PMF_GUARDED_BY(kinds_lock);

// The feature owns its copy of the plug-in name; the parent's finalize runs last because the
// object is gone after it.
void pmf_plugin_feature_finalize(GObject *object) noexcept {
  PmfPluginFeature *feature = PMF_PLUGIN_FEATURE_CAST(object);
  g_free(feature->plugin_name);
  G_OBJECT_CLASS(pmf_plugin_feature_parent_class)->finalize(object);
}

}  // namespace

static void pmf_plugin_feature_class_init(PmfPluginFeatureClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_plugin_feature_finalize;
}

static void pmf_plugin_feature_init(PmfPluginFeature *) {}

const gchar *pmf_plugin_feature_get_name(PmfPluginFeature *feature) {
  g_return_val_if_fail(PMF_IS_PLUGIN_FEATURE(feature), nullptr);
  return PMF_PLUGIN_FEATURE_NAME(feature);
}

// Takes a plain number, so ranks between the PmfRank values work too.
void pmf_plugin_feature_set_rank(PmfPluginFeature *feature, guint rank) {
  g_return_if_fail(PMF_IS_PLUGIN_FEATURE(feature));
  pmf::MutexGuard guard(pmf::object_lock(feature));
  feature->rank = rank;
}

guint pmf_plugin_feature_get_rank(PmfPluginFeature *feature) {
  g_return_val_if_fail(PMF_IS_PLUGIN_FEATURE(feature), PMF_RANK_NONE);
  pmf::MutexGuard guard(pmf::object_lock(feature));
  return feature->rank;
}

const gchar *pmf_plugin_feature_get_plugin_name(PmfPluginFeature *feature) {
  g_return_val_if_fail(PMF_IS_PLUGIN_FEATURE(feature), nullptr);
  return feature->plugin_name;
}

// Looks the plug-in up by name on each call instead of keeping a pointer, so the answer follows
// what the registry holds now.
PmfPlugin *pmf_plugin_feature_get_plugin(PmfPluginFeature *feature) {
  g_return_val_if_fail(PMF_IS_PLUGIN_FEATURE(feature), nullptr);
  if (!feature->plugin_name)
    return nullptr;
  return pmf_registry_find_plugin(pmf_registry_get_default(), feature->plugin_name);
}

PmfPluginFeature *pmf_plugin_feature_load(PmfPluginFeature *feature) {
  g_return_val_if_fail(PMF_IS_PLUGIN_FEATURE(feature), nullptr);
  if (pmf::detail::plugin_feature_is_loaded(feature))
    return PMF_PLUGIN_FEATURE(pmf_object_ref(feature));

  // Adopts the reference the lookup returned, which keeps the plug-in alive while its module
  // loads.
  pmf::ObjectRef<PmfPlugin> plugin(pmf::kAdopt, pmf_plugin_feature_get_plugin(feature));
  if (!plugin) {
    PMF_WARNING("feature %s has no plug-in in the registry", PMF_PLUGIN_FEATURE_NAME(feature));
    return nullptr;
  }
  pmf::ObjectRef<PmfPlugin> loaded(pmf::kAdopt, pmf_plugin_load(plugin.get()));
  if (!loaded)
    return nullptr;
  // Loading filled in this very feature when the module registered it again.
  if (!pmf::detail::plugin_feature_is_loaded(feature)) {
    PMF_WARNING("plug-in %s no longer registers the feature %s", pmf_plugin_get_name(loaded.get()),
                PMF_PLUGIN_FEATURE_NAME(feature));
    return nullptr;
  }
  return PMF_PLUGIN_FEATURE(pmf_object_ref(feature));
}

// A negative result sorts p1 first: ranks 256 and 128 give -1. The ranks are compared, not
// subtracted, since an unsigned difference would wrap. Equal ranks fall back to the byte order of
// the names, which keeps the order predictable.
gint pmf_plugin_feature_rank_compare_func(gconstpointer p1, gconstpointer p2) {
  auto *f1 = static_cast<PmfPluginFeature *>(const_cast<gpointer>(p1));
  auto *f2 = static_cast<PmfPluginFeature *>(const_cast<gpointer>(p2));
  guint r1 = pmf_plugin_feature_get_rank(f1);
  guint r2 = pmf_plugin_feature_get_rank(f2);
  if (r1 != r2)
    return r1 > r2 ? -1 : 1;
  return std::strcmp(PMF_PLUGIN_FEATURE_NAME(f1), PMF_PLUGIN_FEATURE_NAME(f2));
}

GList *pmf_plugin_feature_list_copy(GList *list) {
  return g_list_copy_deep(
      list,
      [](gconstpointer feature, gpointer) noexcept -> gpointer {
        return pmf_object_ref(const_cast<gpointer>(feature));
      },
      nullptr);
}

void pmf_plugin_feature_list_free(GList *list) {
  g_list_free_full(list, pmf_object_unref);
}

namespace pmf::detail {

// Stores the pointer itself, so the kind must stay in place. A second kind with the same type is
// ignored and the first one stays.
void register_feature_kind(const FeatureKind *kind) {
  MutexGuard guard(&kinds_lock);
  for (const FeatureKind *known : kinds) {
    if (known->get_type() == kind->get_type())
      return;
  }
  kinds.push_back(kind);
}

// Matches the exact type, not its parents. A name that no registered type carries yields NULL
// before the lock is taken.
const FeatureKind *find_feature_kind(const gchar *type_name) {
  GType type = g_type_from_name(type_name);
  if (!type)
    return nullptr;
  MutexGuard guard(&kinds_lock);
  for (const FeatureKind *kind : kinds) {
    if (kind->get_type() == type)
      return kind;
  }
  return nullptr;
}

const FeatureKind *feature_kind_of(PmfPluginFeature *feature) {
  return find_feature_kind(G_OBJECT_TYPE_NAME(feature));
}

// A NULL name is stored as NULL, the mark of a feature without a plug-in.
void plugin_feature_set_plugin_name(PmfPluginFeature *feature, const gchar *plugin_name) {
  g_free(feature->plugin_name);
  feature->plugin_name = g_strdup(plugin_name);
}

// Pairs with the atomic store in complete_feature_registration: a thread that reads 1 here also
// sees what was written to the feature before it.
bool plugin_feature_is_loaded(PmfPluginFeature *feature) {
  return g_atomic_int_get(&feature->loaded) != 0;
}

std::optional<FeatureClaim> claim_feature(PmfPlugin *plugin, const gchar *name, GType kind) {
  if (!name || !*name) {
    g_warning("A plug-in feature needs a name");
    return std::nullopt;
  }
  const gchar *plugin_name = plugin ? pmf_plugin_get_name(plugin) : nullptr;
  PmfRegistry *registry = pmf_registry_get_default();
  ObjectRef<PmfPluginFeature> existing(kAdopt, pmf_registry_lookup_feature(registry, name));
  if (!existing) {
    auto *feature = static_cast<PmfPluginFeature *>(g_object_new(kind, "name", name, nullptr));
    // A new object starts with a floating reference; sinking it makes the claim its owner until
    // the registry takes the feature.
    ObjectRef<PmfPluginFeature> held(kAdopt, PMF_PLUGIN_FEATURE(pmf_object_ref_sink(feature)));
    plugin_feature_set_plugin_name(feature, plugin_name);
    return FeatureClaim{std::move(held), FeatureClaim::State::kNew};
  }
  // Type and plug-in must both match. If plug-in "a" holds the name, "a" may claim it again but
  // "b" is refused; g_strcmp0 lets two NULL names match, so an application can claim its own
  // feature again.
  if (G_OBJECT_TYPE(existing.get()) != kind || g_strcmp0(existing->plugin_name, plugin_name) != 0) {
    g_warning(
        "Cannot register the feature \"%s\" of plug-in %s: plug-in %s registered a %s "
        "of that name",
        name, plugin_name ? plugin_name : "(none)",
        existing->plugin_name ? existing->plugin_name : "(none)",
        G_OBJECT_TYPE_NAME(existing.get()));
    return std::nullopt;
  }
  auto state = plugin_feature_is_loaded(existing.get()) ? FeatureClaim::State::kRegistered
                                                        : FeatureClaim::State::kCached;
  return FeatureClaim{std::move(existing), state};
}

// Call this after the kind has filled in its data. The flag is set after the rank and before a new
// feature enters the registry, so nobody finds it there half done. A cached feature is already
// listed, and for it the flag alone announces that the code is there.
bool complete_feature_registration(const FeatureClaim &claim, guint rank) {
  PmfPluginFeature *feature = claim.feature.get();
  pmf_plugin_feature_set_rank(feature, rank);
  g_atomic_int_set(&feature->loaded, 1);
  if (claim.state != FeatureClaim::State::kNew)
    return true;
  return pmf_registry_add_feature(pmf_registry_get_default(), feature);
}

}  // namespace pmf::detail
