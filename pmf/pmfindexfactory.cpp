// Index factories: registration, what the registry caches of them, and making indexes.

#include <pmf/pmfindexfactory.h>

#include <pmf/pmfindex_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfpluginfeature_private.h>
#include <pmf/pmfregistry.h>

// Keeps index kinds as registry features and makes indexes from them by name. A factory comes into
// being either through pmf_index_register or from the registry's cache, through load, in which
// case it has a description but no type yet. Creating an index therefore loads the feature first
// and only then reads the type. The description and the type are guarded by the factory's object
// lock.
G_DEFINE_TYPE(PmfIndexFactory, pmf_index_factory, PMF_TYPE_PLUGIN_FEATURE)

namespace {

using pmf::detail::RecordReader;
using pmf::detail::RecordWriter;

void finalize(GObject *object) noexcept {
  g_free(PMF_INDEX_FACTORY(object)->longdesc);
  G_OBJECT_CLASS(pmf_index_factory_parent_class)->finalize(object);
}

// Writes only the description, because a GType is assigned at run time and means nothing to
// another process. load must read the same fields in the same order.
void save(PmfPluginFeature *feature, RecordWriter &out) {
  PmfIndexFactory *factory = PMF_INDEX_FACTORY(feature);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  out.put_string(factory->longdesc);
}

bool load(PmfPluginFeature *feature, RecordReader &in) {
  pmf::GCharPtr longdesc = in.get_string();
  // Checked before the factory is touched, so a failed read leaves it as it was.
  if (!in.ok())
    return false;
  PmfIndexFactory *factory = PMF_INDEX_FACTORY(feature);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  factory->longdesc = longdesc.release();
  return true;
}

// Holds the get_type function and not its result, which is known only at run time and could not be
// part of a constant.
constexpr pmf::detail::FeatureKind kIndexKind = {pmf_index_factory_get_type, save, load};

}  // namespace

namespace pmf::detail {

void init_index() {
  g_type_ensure(PMF_TYPE_INDEX);
  g_type_ensure(PMF_TYPE_INDEX_ENTRY);
  register_feature_kind(&kIndexKind);
}

}  // namespace pmf::detail

static void pmf_index_factory_class_init(PmfIndexFactoryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

static void pmf_index_factory_init(PmfIndexFactory *) {}

gboolean pmf_index_register(PmfPlugin *plugin, const gchar *name, const gchar *longdesc, guint rank,
                            GType type) {
  g_return_val_if_fail(name != nullptr, FALSE);
  g_return_val_if_fail(longdesc != nullptr, FALSE);
  g_return_val_if_fail(g_type_is_a(type, PMF_TYPE_INDEX), FALSE);

  auto claim = pmf::detail::claim_feature(plugin, name, PMF_TYPE_INDEX_FACTORY);
  if (!claim)
    return FALSE;
  PmfIndexFactory *factory = PMF_INDEX_FACTORY(claim->feature.get());
  {
    pmf::MutexGuard guard(pmf::object_lock(factory));
    // Set for new and already listed factories alike, as a cached one has no type. Leaving its
    // description alone also keeps pointers from pmf_index_factory_get_longdesc valid.
    factory->type = type;
    // What the registry lists stays as the cache gave it; a new factory takes it from here.
    if (claim->state == pmf::detail::FeatureClaim::State::kNew)
      factory->longdesc = g_strdup(longdesc);
  }
  return pmf::detail::complete_feature_registration(*claim, rank);
}

PmfIndexFactory *pmf_index_factory_find(const gchar *name) {
  g_return_val_if_fail(name != nullptr, nullptr);
  PmfPluginFeature *feature =
      pmf_registry_find_feature(pmf_registry_get_default(), name, PMF_TYPE_INDEX_FACTORY);
  return feature ? PMF_INDEX_FACTORY(feature) : nullptr;
}

const gchar *pmf_index_factory_get_longdesc(PmfIndexFactory *factory) {
  g_return_val_if_fail(PMF_IS_INDEX_FACTORY(factory), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  return factory->longdesc;
}

PmfIndex *pmf_index_factory_create(PmfIndexFactory *factory) {
  g_return_val_if_fail(PMF_IS_INDEX_FACTORY(factory), nullptr);
  pmf::ObjectRef<PmfPluginFeature> loaded(pmf::kAdopt,
                                          pmf_plugin_feature_load(PMF_PLUGIN_FEATURE(factory)));
  if (!loaded)
    return nullptr;
  GType type;
  {
    // The type is read from the feature that loading returned, not from |factory|. The lock is
    // released before g_object_new, so the index's construction runs without it.
    pmf::MutexGuard guard(pmf::object_lock(loaded.get()));
    type = PMF_INDEX_FACTORY(loaded.get())->type;
  }
  if (type == G_TYPE_INVALID)
    return nullptr;
  return PMF_INDEX(g_object_new(type, nullptr));
}

PmfIndex *pmf_index_factory_make(const gchar *name) {
  g_return_val_if_fail(name != nullptr, nullptr);
  // Adopts the reference that the lookup returns, so it is dropped on return.
  pmf::ObjectRef<PmfIndexFactory> factory(pmf::kAdopt, pmf_index_factory_find(name));
  return factory ? pmf_index_factory_create(factory.get()) : nullptr;
}
