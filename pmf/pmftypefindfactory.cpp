// Type-find factories: registration, what the registry caches of them, and running them.

#include <pmf/pmftypefindfactory.h>

#include <pmf/pmftypefind_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfpluginfeature_private.h>
#include <pmf/pmfregistry.h>

// Keeps a type finder's function, data, extensions and caps in a registry feature and runs it on
// demand. Extensions and caps come from the registry's cache through load or from the registration
// of a new factory, while the function and its data come only from registration. Running a finder
// loads its feature first, copies function and data out under the object lock, and makes the call
// with the lock dropped. init_type_find has to run before the cache is read, as it hands the
// registry the save and load functions.
G_DEFINE_TYPE(PmfTypeFindFactory, pmf_type_find_factory, PMF_TYPE_PLUGIN_FEATURE)

namespace {

using pmf::detail::RecordReader;
using pmf::detail::RecordWriter;

// The data a type finder is called with and what releases it.
struct UserData {
  gpointer data = nullptr;
  GDestroyNotify notify = nullptr;
  void release() const {
    if (notify)
      notify(data);
  }
};

// Takes the registration data out of |factory|; release it once the lock is dropped.
UserData take_user_data(PmfTypeFindFactory *factory) PMF_REQUIRES(pmf::object_lock(factory)) {
  // Both fields are cleared along with the copy, so each notify runs once: a later registration or
  // finalize finds NULL and releases nothing.
  UserData old{factory->user_data, factory->user_data_notify};
  factory->user_data = nullptr;
  factory->user_data_notify = nullptr;
  return old;
}

// No other thread has the factory any more.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfTypeFindFactory *factory = PMF_TYPE_FIND_FACTORY(object);
  take_user_data(factory).release();
  g_strfreev(factory->extensions);
  if (factory->caps)
    pmf_caps_unref(factory->caps);
  G_OBJECT_CLASS(pmf_type_find_factory_parent_class)->finalize(object);
}

void save(PmfPluginFeature *feature, RecordWriter &out) {
  PmfTypeFindFactory *factory = PMF_TYPE_FIND_FACTORY(feature);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  // Extensions, then caps: load reads the record in this same order, so the two must change
  // together.
  out.put_strv(factory->extensions);
  // Absent caps are written as a null string, which load turns back into NULL caps.
  pmf::GCharPtr caps(factory->caps ? pmf_caps_to_string(factory->caps) : nullptr);
  out.put_string(caps.get());
}

bool load(PmfPluginFeature *feature, RecordReader &in) {
  pmf::StrvPtr extensions = in.get_strv();
  pmf::GCharPtr caps_string = in.get_nullable_string();
  if (!in.ok())
    return false;
  PmfCaps *caps = nullptr;
  if (caps_string) {
    caps = pmf_caps_from_string(caps_string.get());
    if (!caps)
      return false;
  }
  // The factory is touched only once the whole record has parsed, so a bad record leaves its
  // fields as they were.
  PmfTypeFindFactory *factory = PMF_TYPE_FIND_FACTORY(feature);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  factory->extensions = extensions.release();
  factory->caps = caps;
  return true;
}

constexpr pmf::detail::FeatureKind kTypeFindKind = {pmf_type_find_factory_get_type, save, load};

}  // namespace

namespace pmf::detail {

void init_type_find() {
  // Registers the enum now, so that it can be found by name before anything has used it.
  g_type_ensure(PMF_TYPE_TYPE_FIND_PROBABILITY);
  register_feature_kind(&kTypeFindKind);
}

}  // namespace pmf::detail

static void pmf_type_find_factory_class_init(PmfTypeFindFactoryClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

static void pmf_type_find_factory_init(PmfTypeFindFactory *) {}

gboolean pmf_type_find_register(PmfPlugin *plugin, const gchar *name, guint rank,
                                PmfTypeFindFunction func, gchar **extensions,
                                const PmfCaps *possible_caps, gpointer data,
                                GDestroyNotify data_notify) {
  g_return_val_if_fail(name != nullptr, FALSE);
  g_return_val_if_fail(func != nullptr, FALSE);
  g_return_val_if_fail(possible_caps == nullptr || PMF_IS_CAPS(possible_caps), FALSE);

  auto claim = pmf::detail::claim_feature(plugin, name, PMF_TYPE_TYPE_FIND_FACTORY);
  if (!claim) {
    // Ownership of the data came with the call, so it is released even though no factory took it.
    UserData{data, data_notify}.release();
    return FALSE;
  }
  PmfTypeFindFactory *factory = PMF_TYPE_FIND_FACTORY(claim->feature.get());
  UserData old;
  {
    pmf::MutexGuard guard(pmf::object_lock(factory));
    // Function and data change under one lock, so that a caller copying them never pairs a new
    // function with old data.
    old = take_user_data(factory);
    factory->function = func;
    factory->user_data = data;
    factory->user_data_notify = data_notify;
    // What the registry lists stays as the cache gave it; a new factory takes it from here.
    if (claim->state == pmf::detail::FeatureClaim::State::kNew) {
      // The strings are copied, so the caller keeps its array; the caps are shared through a
      // reference.
      factory->extensions = g_strdupv(extensions);
      if (possible_caps)
        factory->caps = pmf_caps_ref(const_cast<PmfCaps *>(possible_caps));
    }
  }
  // The notify is foreign code and may call back into the factory, which would need the lock.
  old.release();
  return pmf::detail::complete_feature_registration(*claim, rank);
}

GList *pmf_type_find_factory_get_list(void) {
  return pmf_registry_get_feature_list(pmf_registry_get_default(), PMF_TYPE_TYPE_FIND_FACTORY);
}

gchar **pmf_type_find_factory_get_extensions(PmfTypeFindFactory *factory) {
  g_return_val_if_fail(PMF_IS_TYPE_FIND_FACTORY(factory), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  // The pointer outlives the lock because registering again leaves the extensions alone and
  // finalize frees them.
  return factory->extensions;
}

PmfCaps *pmf_type_find_factory_get_caps(PmfTypeFindFactory *factory) {
  g_return_val_if_fail(PMF_IS_TYPE_FIND_FACTORY(factory), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(factory));
  return factory->caps;
}

void pmf_type_find_factory_call_function(PmfTypeFindFactory *factory, PmfTypeFind *find) {
  g_return_if_fail(PMF_IS_TYPE_FIND_FACTORY(factory));
  g_return_if_fail(find != nullptr);
  pmf::ObjectRef<PmfPluginFeature> loaded(pmf::kAdopt,
                                          pmf_plugin_feature_load(PMF_PLUGIN_FEATURE(factory)));
  if (!loaded)
    return;
  // From here on the feature that the load returned is used, since the function in |factory| may
  // still be NULL.
  PmfTypeFindFactory *ready = PMF_TYPE_FIND_FACTORY(loaded.get());
  PmfTypeFindFunction function;
  gpointer user_data;
  {
    pmf::MutexGuard guard(pmf::object_lock(ready));
    function = ready->function;
    user_data = ready->user_data;
  }
  // The finder runs unlocked, so it may take its time or query the factory. The function is NULL
  // when loading did not register one.
  if (function)
    function(find, user_data);
}
