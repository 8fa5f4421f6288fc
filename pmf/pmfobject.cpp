// The framework's base object: name, parent, flags and lock, floating references, ancestry
// and path strings, and the "deep-notify" signal that carries property changes to ancestors.

#include <pmf/pmfobject.h>

#include <pmf/pmfobject_private.h>

#include <pmf/pmfcaps.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfstructure.h>
#include <pmf/pmfvalue.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

enum { PROP_0, PROP_NAME };

enum { SIGNAL_DEEP_NOTIFY, N_SIGNALS };

guint signals[N_SIGNALS];

// Guards name_counters.
pmf::StaticMutex name_counter_lock;
// How many default names each type has handed out.
std::unordered_map<GType, guint> name_counters PMF_GUARDED_BY(name_counter_lock);

// "<type name without its Pmf prefix, lower case><n>", n counting per type from 0.
gchar *make_default_name(GType type) {
  const gchar *type_name = g_type_name(type);
  if (g_str_has_prefix(type_name, "Pmf") && type_name[3] != '\0')
    type_name += 3;
  guint count;
  {
    pmf::MutexGuard guard(&name_counter_lock);
    count = name_counters[type]++;
  }
  pmf::GCharPtr lower(g_ascii_strdown(type_name, -1));
  return g_strdup_printf("%s%u", lower.get(), count);
}

// |value| as a person reads it in a property note: caps, structures and objects by their text
// form unquoted ("video/x-raw-yuv, width=(int)320", "/pipeline0/src"), other boxed values and
// mini-objects by their serialized form, everything else as GLib writes it.
gchar *printable_value(const GValue *value) {
  if (G_VALUE_HOLDS(value, PMF_TYPE_CAPS)) {
    const PmfCaps *caps = pmf_value_get_caps(value);
    return caps ? pmf_caps_to_string(caps) : g_strdup("NULL");
  }
  if (G_VALUE_HOLDS(value, PMF_TYPE_STRUCTURE)) {
    const PmfStructure *structure = pmf_value_get_structure(value);
    return structure ? pmf_structure_to_string(structure) : g_strdup("NULL");
  }
  if (G_VALUE_HOLDS_OBJECT(value) && PMF_IS_OBJECT(g_value_get_object(value)))
    return pmf_object_get_path_string(PMF_OBJECT(g_value_get_object(value)));
  if (G_VALUE_HOLDS_BOXED(value) || G_VALUE_HOLDS_OBJECT(value) ||
      PMF_VALUE_HOLDS_MINI_OBJECT(value)) {
    if (gchar *text = pmf_value_serialize(value))
      return text;
  }
  return g_strdup_value_contents(value);
}

}  // namespace

G_DEFINE_TYPE(PmfObject, pmf_object, G_TYPE_INITIALLY_UNOWNED)

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_NAME:
      pmf_object_set_name(PMF_OBJECT(object), g_value_get_string(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_NAME:
      g_value_take_string(value, pmf_object_get_name(PMF_OBJECT(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Whether emitting "deep-notify" on |object| may run anything: a class handler, or a
// connected handler of any detail (the emission sorts out details and blocked handlers). The
// signal has no emission hooks, and skipping an emission that would run nothing spares its
// marshalling, which a property that changes for every buffer (a sink's "last-message")
// pays on every ancestor.
bool deep_notify_may_run(PmfObject *object) {
  return PMF_OBJECT_GET_CLASS(object)->deep_notify != nullptr ||
         g_signal_handler_find(object, G_SIGNAL_MATCH_ID, signals[SIGNAL_DEEP_NOTIFY], 0, nullptr,
                               nullptr, nullptr) != 0;
}

// The parent of |object| (a new reference), or NULL. The object lock guards the parent.
PmfObject *parent_of(PmfObject *object) {
  pmf::MutexGuard guard(pmf::object_lock(object));
  return object->parent ? static_cast<PmfObject *>(g_object_ref(object->parent)) : nullptr;
}

// Announces each change on the object itself and then on each ancestor, nearest first. No
// lock is held while the signal runs. The object is the caller's (GObject holds a reference
// while it dispatches); each ancestor is held while it is looked at. This runs for every
// change of a property such as "last-message", so the walk makes no checked casts.
void dispatch_properties_changed(GObject *object, guint n_pspecs, GParamSpec **pspecs) noexcept {
  G_OBJECT_CLASS(pmf_object_parent_class)->dispatch_properties_changed(object, n_pspecs, pspecs);

  auto *orig = PMF_OBJECT_CAST(object);
  pmf::ObjectRef<PmfObject> ancestor;
  for (PmfObject *current = orig; current; current = ancestor.get()) {
    if (deep_notify_may_run(current)) {
      for (guint i = 0; i < n_pspecs; ++i)
        g_signal_emit(current, signals[SIGNAL_DEEP_NOTIFY], g_param_spec_get_name_quark(pspecs[i]),
                      orig, pspecs[i]);
    }
    ancestor.reset(parent_of(current));
  }
}

void dispose(GObject *object) noexcept {
  auto *self = PMF_OBJECT(object);
  PMF_OBJECT_LOCK(self);
  PMF_OBJECT_FLAG_SET(self, PMF_OBJECT_DISPOSING);
  PMF_OBJECT_UNLOCK(self);
  G_OBJECT_CLASS(pmf_object_parent_class)->dispose(object);
}

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
// Under ThreadSanitizer: the test programs release on an object's address as they drop a
// reference, since GObject counts them inside GLib, out of the sanitizer's sight; finalizing
// then comes after everything the other holders did.
void acquire_last_reference(GObject *object) {
  __tsan_acquire(object);
}
#else
void acquire_last_reference(GObject *) {}
#endif

void finalize(GObject *object) noexcept {
  auto *self = PMF_OBJECT(object);
  acquire_last_reference(object);
  g_free(self->name);
  g_mutex_clear(self->lock);
  g_free(self->lock);
  G_OBJECT_CLASS(pmf_object_parent_class)->finalize(object);
}

}  // namespace

static void pmf_object_class_init(PmfObjectClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispatch_properties_changed = dispatch_properties_changed;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_NAME,
      g_param_spec_string("name", "Name", "The name of the object", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT |
                                                   G_PARAM_STATIC_STRINGS)));

  // Not G_SIGNAL_NO_RECURSE: GLib would then restart an emission already running on the same
  // ancestor, from another streaming thread, with the new arguments instead of running its
  // own, and handlers would miss one notification and see the other twice.
  signals[SIGNAL_DEEP_NOTIFY] = g_signal_new(
      "deep-notify", G_TYPE_FROM_CLASS(klass),
      static_cast<GSignalFlags>(G_SIGNAL_RUN_FIRST | G_SIGNAL_DETAILED | G_SIGNAL_NO_HOOKS),
      G_STRUCT_OFFSET(PmfObjectClass, deep_notify), nullptr, nullptr, nullptr, G_TYPE_NONE, 2,
      PMF_TYPE_OBJECT, G_TYPE_PARAM);
}

static void pmf_object_init(PmfObject *object) {
  object->lock = g_new(GMutex, 1);
  g_mutex_init(object->lock);
  object->flags = PMF_OBJECT_FLOATING;
}

namespace pmf::detail {

void init_object() {
  g_type_class_ref(PMF_TYPE_OBJECT);
}

}  // namespace pmf::detail

gpointer pmf_object_ref(gpointer object) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), nullptr);

  return g_object_ref(object);
}

void pmf_object_unref(gpointer object) {
  g_return_if_fail(PMF_IS_OBJECT(object));
  g_return_if_fail(PMF_OBJECT_REFCOUNT_VALUE(object) > 0);

  g_object_unref(object);
}

gpointer pmf_object_ref_sink(gpointer object) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), nullptr);

  auto *self = PMF_OBJECT(object);
  pmf::MutexGuard guard(pmf::object_lock(self));
  g_object_ref_sink(self);
  PMF_OBJECT_FLAG_UNSET(self, PMF_OBJECT_FLOATING);
  return object;
}

void pmf_object_sink(gpointer object) {
  g_return_if_fail(PMF_IS_OBJECT(object));

  auto *self = PMF_OBJECT(object);
  bool was_floating;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    was_floating = g_object_is_floating(self);
    if (was_floating) {
      g_object_ref_sink(self);
      PMF_OBJECT_FLAG_UNSET(self, PMF_OBJECT_FLOATING);
    }
  }
  if (was_floating)
    g_object_unref(self);
}

void pmf_object_replace(PmfObject **oldobj, PmfObject *newobj) {
  g_return_if_fail(oldobj != nullptr);
  g_return_if_fail(newobj == nullptr || PMF_IS_OBJECT(newobj));

  pmf::replace_ref<pmf::detail::object_ref, pmf::detail::object_unref>(oldobj, newobj);
}

gboolean pmf_object_set_name(PmfObject *object, const gchar *name) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), FALSE);

  gchar *new_name = name ? g_strdup(name) : make_default_name(G_OBJECT_TYPE(object));
  {
    pmf::MutexGuard guard(pmf::object_lock(object));
    if (!object->parent) {
      std::swap(object->name, new_name);
      g_free(new_name);
      return TRUE;
    }
  }
  g_free(new_name);
  return FALSE;
}

gchar *pmf_object_get_name(PmfObject *object) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), nullptr);

  pmf::MutexGuard guard(pmf::object_lock(object));
  return g_strdup(object->name);
}

gboolean pmf_object_set_parent(PmfObject *object, PmfObject *parent) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), FALSE);
  g_return_val_if_fail(PMF_IS_OBJECT(parent), FALSE);
  g_return_val_if_fail(object != parent, FALSE);

  pmf::MutexGuard guard(pmf::object_lock(object));
  if (object->parent)
    return FALSE;
  object->parent = parent;
  g_object_ref_sink(object);
  PMF_OBJECT_FLAG_UNSET(object, PMF_OBJECT_FLOATING);
  return TRUE;
}

PmfObject *pmf_object_get_parent(PmfObject *object) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), nullptr);

  return parent_of(object);
}

void pmf_object_unparent(PmfObject *object) {
  g_return_if_fail(PMF_IS_OBJECT(object));

  {
    pmf::MutexGuard guard(pmf::object_lock(object));
    if (!object->parent)
      return;
    object->parent = nullptr;
  }
  g_object_unref(object);
}

gboolean pmf_object_has_ancestor(PmfObject *object, PmfObject *ancestor) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), FALSE);
  g_return_val_if_fail(PMF_IS_OBJECT(ancestor), FALSE);

  pmf::ObjectRef<PmfObject> current(pmf::kNewRef, object);
  while (current) {
    if (current.get() == ancestor)
      return TRUE;
    current.reset(pmf_object_get_parent(current.get()));
  }
  return FALSE;
}

gchar *pmf_object_get_path_string(PmfObject *object) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), nullptr);

  std::vector<pmf::GCharPtr> names;
  pmf::ObjectRef<PmfObject> current(pmf::kNewRef, object);
  while (current) {
    names.emplace_back(pmf_object_get_name(current.get()));
    current.reset(pmf_object_get_parent(current.get()));
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    path += '/';
    if (*name)
      path += name->get();
  }
  return g_strdup(path.c_str());
}

void pmf_object_default_deep_notify(GObject *object, PmfObject *orig, GParamSpec *pspec,
                                    gchar **excluded_props) {
  g_return_if_fail(G_IS_OBJECT(object));
  g_return_if_fail(PMF_IS_OBJECT(orig));
  g_return_if_fail(G_IS_PARAM_SPEC(pspec));

  if (!(pspec->flags & G_PARAM_READABLE))
    return;
  for (gchar **excluded = excluded_props; excluded && *excluded; ++excluded) {
    if (g_str_equal(pspec->name, *excluded))
      return;
  }
  pmf::ScopedValue value(pspec->value_type);
  g_object_get_property(G_OBJECT(orig), pspec->name, value.get());
  pmf::GCharPtr contents(printable_value(value.get()));
  pmf::GCharPtr path(pmf_object_get_path_string(orig));
  g_print("%s: %s = %s\n", path.get(), pspec->name, contents.get());
}

void pmf_object_default_error(PmfObject *source, const GError *error, const gchar *debug) {
  g_return_if_fail(source == nullptr || PMF_IS_OBJECT(source));
  g_return_if_fail(error != nullptr);

  pmf::GCharPtr path(source ? pmf_object_get_path_string(source) : nullptr);
  g_printerr("ERROR: from element %s: %s\n", path ? path.get() : "(unknown)", error->message);
  if (debug)
    g_printerr("Additional debug info:\n%s\n", debug);
}
