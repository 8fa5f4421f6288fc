// PmfRegistry: the lists of plug-ins and features, look-ups, filters and signals.

#include <pmf/pmfregistry.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfpluginfeature_private.h>
#include <pmf/pmfregistry_private.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

// Keeps the known plug-ins and features in lists guarded by the registry's object lock. Adding
// takes a reference, refuses a name already present, and emits a signal once the lock is released.
// Listing and filtering work on a referenced snapshot, so a filter runs unlocked; single look-ups
// take their reference before unlocking. Features are also indexed by name, and a cookie counts
// changes to them.
gboolean _pmf_disable_registry_cache = FALSE;

namespace pmf::detail {
PmfDebugCategory *plugin_loading_debug = nullptr;
PmfDebugCategory *registry_debug = nullptr;
}  // namespace pmf::detail

#define PMF_CAT_DEFAULT pmf::detail::registry_debug

namespace {

// Indexes into signals, whose ids are filled in by class_init.
enum { SIGNAL_PLUGIN_ADDED, SIGNAL_FEATURE_ADDED, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

// What the registry's object lock guards. Each list holds a reference to its members.
struct RegistryLists {
  std::vector<PmfPlugin *> plugins;
  std::vector<PmfPluginFeature *> features;
  // Borrows its pointers: the reference held by features keeps them alive, so an entry must be
  // added and removed together with its place in that list.
  std::unordered_map<std::string, PmfPluginFeature *> features_by_name;
  // Goes up by one for each feature added or removed; adding a plug-in alone leaves it as it is.
  // Compare it for inequality only, since it can wrap.
  guint32 cookie = 0;
};

struct RegistryState {
  pmf::ObjectLocked<RegistryLists> lists;
};

RegistryState &state_of(PmfRegistry *registry) {
  return *static_cast<RegistryState *>(registry->priv);
}

// Runs |body| with the registry's object lock held.
template <typename Body>
auto locked(PmfRegistry *registry, Body body) {
  // The guard lives until the result of body is built, so a reference taken in body is secured
  // before another thread can remove the object.
  pmf::MutexGuard guard(pmf::object_lock(registry));
  return body(state_of(registry).lists.get(registry));
}

template <typename T>
GList *to_ref_list(const std::vector<T *> &items) {
  GList *list = nullptr;
  // Walking backwards and prepending keeps the order without searching for the list's end each
  // time: for a, b, c it prepends c, b, a and yields a, b, c.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    list = g_list_prepend(list, pmf_object_ref(*it));
  return list;
}

// The caller holds the lock, and the pointer returned is borrowed: take a reference before
// unlocking.
PmfPlugin *find_plugin_locked(RegistryLists &state, const gchar *name) {
  for (PmfPlugin *plugin : state.plugins) {
    if (g_strcmp0(pmf_plugin_get_name(plugin), name) == 0)
      return plugin;
  }
  return nullptr;
}

// Runs |filter| over a snapshot of |items| without the lock held.
template <typename T, typename Filter>
GList *filter_list(GList *snapshot, Filter filter, gboolean first, gpointer user_data) {
  // Consumes the snapshot. Matches get a reference of their own, so they survive its release
  // below. With first set, the result has at most one entry.
  GList *result = nullptr;
  for (GList *item = snapshot; item; item = item->next) {
    if (filter(static_cast<T *>(item->data), user_data)) {
      result = g_list_prepend(result, pmf_object_ref(item->data));
      if (first)
        break;
    }
  }
  g_list_free_full(snapshot, pmf_object_unref);
  // Prepending left the matches in reverse; this restores the registry's order.
  return g_list_reverse(result);
}

// The caller holds the lock. A feature that is not listed changes nothing, not even the cookie.
// Its name must still be the one it was added under, as that is the map's key.
void remove_feature_locked(RegistryLists &state, PmfPluginFeature *feature) {
  auto it = std::find(state.features.begin(), state.features.end(), feature);
  if (it == state.features.end())
    return;
  state.features.erase(it);
  state.features_by_name.erase(PMF_PLUGIN_FEATURE_NAME(feature));
  ++state.cookie;
  // Last, because this may free the feature and its name is needed for the erase above.
  pmf_object_unref(feature);
}

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfRegistryPrivate.
using PmfRegistryPrivate = RegistryState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRegistry, pmf_registry, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfRegistry, pmf_registry, PmfRegistryPrivate)

static void pmf_registry_finalize(GObject *object) {
  PmfRegistry *registry = PMF_REGISTRY_CAST(object);
  // Nobody else holds a reference during finalization, so the lists are reached without the lock.
  // Their references must be dropped before the private structure that contains the lists is
  // deleted.
  RegistryLists *state = &state_of(registry).lists.unshared();
  for (PmfPluginFeature *feature : state->features)
    pmf_object_unref(feature);
  for (PmfPlugin *plugin : state->plugins)
    pmf_object_unref(plugin);
  pmf_registry_private_delete(registry);
  G_OBJECT_CLASS(pmf_registry_parent_class)->finalize(object);
}

static void pmf_registry_class_init(PmfRegistryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_registry_finalize;
  // With G_SIGNAL_RUN_LAST the class handler runs after the handlers connected normally.
  signals[SIGNAL_PLUGIN_ADDED] =
      g_signal_new("plugin-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfRegistryClass, plugin_added), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 1, PMF_TYPE_PLUGIN);
  signals[SIGNAL_FEATURE_ADDED] =
      g_signal_new("feature-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfRegistryClass, feature_added), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 1, PMF_TYPE_PLUGIN_FEATURE);
}

static void pmf_registry_init(PmfRegistry *registry) {
  registry->priv = pmf_registry_private_new(registry);
}

PmfRegistry *pmf_registry_get_default(void) {
  static PmfRegistry *registry = nullptr;
  // One thread creates the registry while others arriving meanwhile wait for g_once_init_leave.
  // The static pointer keeps the sunk reference, so callers get a borrowed pointer and must not
  // unref it.
  if (g_once_init_enter(&registry)) {
    auto *created = PMF_REGISTRY(g_object_new(PMF_TYPE_REGISTRY, "name", "registry0", nullptr));
    g_once_init_leave(&registry, PMF_REGISTRY(pmf_object_ref_sink(created)));
  }
  return registry;
}

gboolean pmf_registry_add_plugin(PmfRegistry *registry, PmfPlugin *plugin) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), FALSE);
  g_return_val_if_fail(PMF_IS_PLUGIN(plugin), FALSE);
  // Sinks a floating reference or adds one, and holds it until return. A new floating plug-in thus
  // ends with just the list's reference, while a refused one is freed on return, after the debug
  // message has used its name. It also keeps the plug-in alive during the signal if another thread
  // removes it.
  pmf::ObjectRef<PmfPlugin> held(pmf::kAdopt, PMF_PLUGIN(pmf_object_ref_sink(plugin)));
  bool added = locked(registry, [&](RegistryLists &state) {
    if (find_plugin_locked(state, pmf_plugin_get_name(plugin)))
      return false;
    state.plugins.push_back(PMF_PLUGIN(pmf_object_ref(plugin)));
    return true;
  });
  if (!added) {
    PMF_DEBUG_OBJECT(registry, "a plug-in named %s is known already", pmf_plugin_get_name(plugin));
    return FALSE;
  }
  // Emitted without the lock, so handlers may call back into the registry.
  g_signal_emit(registry, signals[SIGNAL_PLUGIN_ADDED], 0, plugin);
  return TRUE;
}

void pmf_registry_remove_plugin(PmfRegistry *registry, PmfPlugin *plugin) {
  g_return_if_fail(PMF_IS_REGISTRY(registry));
  g_return_if_fail(PMF_IS_PLUGIN(plugin));
  // Hands the list's reference out of the locked section, so that the plug-in, if this was the
  // last one, is finalized after the lock is released. Until then that reference keeps the name
  // used below valid.
  PmfPlugin *removed = locked(registry, [&](RegistryLists &state) -> PmfPlugin * {
    auto it = std::find(state.plugins.begin(), state.plugins.end(), plugin);
    if (it == state.plugins.end())
      return nullptr;
    state.plugins.erase(it);
    const gchar *name = pmf_plugin_get_name(plugin);
    // Collected first, since remove_feature_locked erases from state.features and would invalidate
    // the loop's iterators. The cookie rises once per feature: by 3 for a plug-in with three, not
    // at all for one with none.
    std::vector<PmfPluginFeature *> own;
    for (PmfPluginFeature *feature : state.features) {
      if (g_strcmp0(feature->plugin_name, name) == 0)
        own.push_back(feature);
    }
    for (PmfPluginFeature *feature : own)
      remove_feature_locked(state, feature);
    return plugin;
  });
  if (removed)
    pmf_object_unref(removed);
}

gboolean pmf_registry_add_feature(PmfRegistry *registry, PmfPluginFeature *feature) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), FALSE);
  g_return_val_if_fail(PMF_IS_PLUGIN_FEATURE(feature), FALSE);
  pmf::ObjectRef<PmfPluginFeature> held(pmf::kAdopt,
                                        PMF_PLUGIN_FEATURE(pmf_object_ref_sink(feature)));
  bool added = locked(registry, [&](RegistryLists &state) {
    // One emplace both tests the name and claims it; when the name is taken, the map stays
    // unchanged. Names are unique across all feature types.
    auto [it, inserted] = state.features_by_name.emplace(PMF_PLUGIN_FEATURE_NAME(feature), feature);
    if (!inserted)
      return false;
    state.features.push_back(PMF_PLUGIN_FEATURE(pmf_object_ref(feature)));
    ++state.cookie;
    return true;
  });
  if (!added) {
    PMF_DEBUG_OBJECT(registry, "a feature named %s is known already",
                     PMF_PLUGIN_FEATURE_NAME(feature));
    return FALSE;
  }
  g_signal_emit(registry, signals[SIGNAL_FEATURE_ADDED], 0, feature);
  return TRUE;
}

// No signal tells of a removal; only the cookie shows it. The caller needs its own reference to
// use the feature afterwards, as the list's may have been the last.
void pmf_registry_remove_feature(PmfRegistry *registry, PmfPluginFeature *feature) {
  g_return_if_fail(PMF_IS_REGISTRY(registry));
  g_return_if_fail(PMF_IS_PLUGIN_FEATURE(feature));
  locked(registry, [&](RegistryLists &state) { remove_feature_locked(state, feature); });
}

// The caller owns the list and a reference to each plug-in: free it with g_list_free_full and
// pmf_object_unref.
GList *pmf_registry_get_plugin_list(PmfRegistry *registry) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  return locked(registry, [](RegistryLists &state) { return to_ref_list(state.plugins); });
}

GList *pmf_registry_get_feature_list(PmfRegistry *registry, GType type) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(g_type_is_a(type, PMF_TYPE_PLUGIN_FEATURE), nullptr);
  return pmf_registry_feature_filter(
      registry,
      [](PmfPluginFeature *feature, gpointer data) noexcept -> gboolean {
        // Accepts subtypes too, so PMF_TYPE_PLUGIN_FEATURE itself selects every feature. The GType
        // travels inside the user data pointer.
        return G_TYPE_CHECK_INSTANCE_TYPE(feature, GPOINTER_TO_SIZE(data));
      },
      FALSE, GSIZE_TO_POINTER(type));
}

GList *pmf_registry_get_feature_list_by_plugin(PmfRegistry *registry, const gchar *name) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  return pmf_registry_feature_filter(
      registry,
      [](PmfPluginFeature *feature, gpointer data) noexcept -> gboolean {
        return g_strcmp0(feature->plugin_name, static_cast<const gchar *>(data)) == 0;
      },
      FALSE, const_cast<gchar *>(name));
}

// Read it before fetching a list to cache: a change between the two calls then shows up later as a
// different cookie.
guint32 pmf_registry_get_feature_list_cookie(PmfRegistry *registry) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), 0);
  return locked(registry, [](RegistryLists &state) { return state.cookie; });
}

GList *pmf_registry_plugin_filter(PmfRegistry *registry, PmfPluginFilter filter, gboolean first,
                                  gpointer user_data) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(filter != nullptr, nullptr);
  return filter_list<PmfPlugin>(pmf_registry_get_plugin_list(registry), filter, first, user_data);
}

// References every feature for the snapshot, even when first stops the search early.
GList *pmf_registry_feature_filter(PmfRegistry *registry, PmfPluginFeatureFilter filter,
                                   gboolean first, gpointer user_data) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(filter != nullptr, nullptr);
  GList *snapshot =
      locked(registry, [](RegistryLists &state) { return to_ref_list(state.features); });
  return filter_list<PmfPluginFeature>(snapshot, filter, first, user_data);
}

PmfPlugin *pmf_registry_find_plugin(PmfRegistry *registry, const gchar *name) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  return locked(registry, [&](RegistryLists &state) -> PmfPlugin * {
    PmfPlugin *plugin = find_plugin_locked(state, name);
    return plugin ? PMF_PLUGIN(pmf_object_ref(plugin)) : nullptr;
  });
}

PmfPluginFeature *pmf_registry_lookup_feature(PmfRegistry *registry, const gchar *name) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  // Also protects the map look-up, which builds a std::string from name and cannot take NULL.
  g_return_val_if_fail(name != nullptr, nullptr);
  return locked(registry, [&](RegistryLists &state) -> PmfPluginFeature * {
    auto it = state.features_by_name.find(name);
    if (it == state.features_by_name.end())
      return nullptr;
    return PMF_PLUGIN_FEATURE(pmf_object_ref(it->second));
  });
}

// Passes on the reference from the look-up, or drops it when the type does not fit. As names are
// unique, a mismatch means that no feature of this type has the name.
PmfPluginFeature *pmf_registry_find_feature(PmfRegistry *registry, const gchar *name, GType type) {
  g_return_val_if_fail(g_type_is_a(type, PMF_TYPE_PLUGIN_FEATURE), nullptr);
  PmfPluginFeature *feature = pmf_registry_lookup_feature(registry, name);
  if (feature && !G_TYPE_CHECK_INSTANCE_TYPE(feature, type)) {
    pmf_object_unref(feature);
    return nullptr;
  }
  return feature;
}

PmfPlugin *pmf_registry_lookup(PmfRegistry *registry, const gchar *filename) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), nullptr);
  g_return_val_if_fail(filename != nullptr, nullptr);
  return locked(registry, [&](RegistryLists &state) -> PmfPlugin * {
    for (PmfPlugin *plugin : state.plugins) {
      // Compares the strings exactly, so "./a.so" does not find "a.so". A plug-in whose filename
      // is NULL never matches.
      if (g_strcmp0(pmf_plugin_get_filename(plugin), filename) == 0)
        return PMF_PLUGIN(pmf_object_ref(plugin));
    }
    return nullptr;
  });
}
