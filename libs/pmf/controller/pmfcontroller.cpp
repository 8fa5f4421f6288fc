// The controller library: initialisation, PmfController and syncing an object's properties.
#include <pmf/controller/pmfcontroller.h>

#include <pmf/controller/controlledvalue.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

PMF_DEBUG_CATEGORY_STATIC(pmf_controller_debug);
#define PMF_CAT_DEFAULT pmf_controller_debug

namespace {

using pmf::MutexGuard;
using pmf::controller::OwnedValue;

// One controlled property.
struct ControlledProperty {
  // Holds its own reference to the specification and gives last the property's type at once, so
  // that a sync can copy into it and compare with it directly.
  explicit ControlledProperty(GParamSpec *spec)
      : pspec(g_param_spec_ref(spec)), last(G_PARAM_SPEC_VALUE_TYPE(spec)) {}
  // A copy would release the same source and specification a second time.
  ControlledProperty(const ControlledProperty &) = delete;
  ControlledProperty &operator=(const ControlledProperty &) = delete;
  ~ControlledProperty() {
    if (source)
      g_object_unref(source);
    g_param_spec_unref(pspec);
  }

  GParamSpec *pspec;
  PmfControlSource *source = nullptr;  // a reference, or none
  // Makes syncs pass over the property while its source stays attached; pmf_controller_get does
  // not look at it.
  bool disabled = false;
  // The value the controller set last, compared with at each sync.
  OwnedValue last;
  // False until the first sync and again after a change of source, so that the next value is set
  // without a comparison.
  bool has_last = false;
};

// Guards the link from an object to its controller (the object's qdata), so that a sync
// never meets a controller in the middle of being attached or detached.
pmf::StaticMutex association_lock;

GQuark controller_quark() {
  static GQuark quark = g_quark_from_static_string("pmf-controller");
  return quark;
}

}  // namespace

struct _PmfControllerPrivate {
  // The controlled object, weakly: the object owns the controller, not the other way round.
  GWeakRef object;
  pmf::Mutex lock;
  std::vector<std::unique_ptr<ControlledProperty>> properties PMF_GUARDED_BY(lock);
};

// Registered by hand: the library's pmf_controller_init takes the name G_DEFINE_TYPE would give
// the instance init.
namespace {

gpointer controller_parent_class = nullptr;
// Filled in by pmf_controller_get_type and then adjusted in the class init; only after that does
// it lead to the private data of an instance.
gint controller_private_offset = 0;

}  // namespace

static gpointer pmf_controller_get_instance_private(PmfController *self) {
  return G_STRUCT_MEMBER_P(self, controller_private_offset);
}

PMF_DEFINE_CXX_PRIVATE(PmfController, pmf_controller, PmfControllerPrivate)

namespace {

// Needs an exact match with the specification's name. The result is borrowed and holds only while
// the lock is held, as a removal deletes the entry.
ControlledProperty *find_property(PmfControllerPrivate *priv, const char *name)
    PMF_REQUIRES(priv->lock) {
  for (const auto &property : priv->properties)
    if (std::strcmp(property->pspec->name, name) == 0)
      return property.get();
  return nullptr;
}

// The specification of |object|'s property |name| when a controller may drive it.
GParamSpec *controllable_pspec(GObject *object, const char *name) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  if (!pspec) {
    PMF_WARNING("%s has no property \"%s\"", G_OBJECT_TYPE_NAME(object), name);
    return nullptr;
  }
  const GParamFlags flags = pspec->flags;
  // Construct-only properties are refused because a sync sets values long after construction,
  // through g_object_set_property.
  if (!(flags & PMF_PARAM_CONTROLLABLE) || !(flags & G_PARAM_WRITABLE) ||
      (flags & G_PARAM_CONSTRUCT_ONLY) ||
      !pmf::controller::is_controllable_type(G_PARAM_SPEC_VALUE_TYPE(pspec))) {
    PMF_WARNING("property \"%s\" of %s is not controllable", name, G_OBJECT_TYPE_NAME(object));
    return nullptr;
  }
  return pspec;
}

// Detaches |self| from |object| when it still is its controller.
void detach(PmfController *self, GObject *object) {
  gpointer held;
  {
    MutexGuard guard(&association_lock);
    held = g_object_get_qdata(object, controller_quark());
    // Stealing removes the link without running its destroy notify, so the reference the object
    // held passes to this function.
    if (held == self)
      g_object_steal_qdata(object, controller_quark());
  }
  // Dropped after the lock is released, since the last unref runs the finalizer. When the object
  // has another controller or none, there is no reference to drop.
  if (held == self)
    g_object_unref(self);
}

void finalize(GObject *object) noexcept {
  PmfController *self = PMF_CONTROLLER(object);
  // The weak reference lives inside the private data, so it has to be cleared before that is
  // deleted.
  g_weak_ref_clear(&self->priv->object);
  pmf_controller_private_delete(self);
  G_OBJECT_CLASS(controller_parent_class)->finalize(object);
}

void controller_class_init(gpointer klass, gpointer) noexcept {
  // Sets up the debug category even when the program never called the init function itself.
  pmf_controller_init(nullptr, nullptr);
  controller_parent_class = g_type_class_peek_parent(klass);
  g_type_class_adjust_private_offset(klass, &controller_private_offset);
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void controller_instance_init(GTypeInstance *instance, gpointer) noexcept {
  PmfController *self = PMF_CONTROLLER(instance);
  self->priv = pmf_controller_private_new(self);
  // Starts out empty; pmf_controller_new_list points it at the object.
  g_weak_ref_init(&self->priv->object, nullptr);
}

}  // namespace

GType pmf_controller_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GType registered = g_type_register_static_simple(
        G_TYPE_OBJECT, g_intern_static_string("PmfController"), sizeof(PmfControllerClass),
        controller_class_init, sizeof(PmfController), controller_instance_init, GTypeFlags(0));
    // The offset must be stored before g_once_init_leave publishes the type, or another thread
    // could initialise the class with an offset of 0.
    controller_private_offset =
        g_type_add_instance_private(registered, sizeof(PmfControllerPrivate));
    g_once_init_leave(&type, registered);
  }
  return type;
}

// The arguments are ignored, and calls after the first do nothing but return TRUE.
gboolean pmf_controller_init(int *, char ***) {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_INIT(pmf_controller_debug, "pmfcontroller", 0,
                            "dynamic parameter control for pmf elements");
    g_once_init_leave(&done, 1);
  }
  return TRUE;
}

// Checks all names before it touches the object, so one unsuitable name returns null and leaves
// the object and any controller it has unchanged. An object that already has a controller gets the
// new properties added to that one.
PmfController *pmf_controller_new_list(GObject *object, GList *names) {
  g_return_val_if_fail(G_IS_OBJECT(object), nullptr);
  std::vector<GParamSpec *> specs;
  for (GList *at = names; at; at = at->next) {
    GParamSpec *pspec = controllable_pspec(object, static_cast<const char *>(at->data));
    if (!pspec)
      return nullptr;
    specs.push_back(pspec);
  }
  PmfController *self;
  {
    // Lookup and creation share one lock, so two threads calling at once cannot attach two
    // controllers to the same object.
    MutexGuard guard(&association_lock);
    self = static_cast<PmfController *>(g_object_get_qdata(object, controller_quark()));
    if (self) {
      g_object_ref(self);
    } else {
      // One reference for the caller, one that the object holds.
      self = PMF_CONTROLLER(g_object_new(PMF_TYPE_CONTROLLER, nullptr));
      g_weak_ref_set(&self->priv->object, object);
      // The object's reference is dropped by the destroy notify when the object goes away, or by
      // detach.
      g_object_set_qdata_full(object, controller_quark(), g_object_ref(self), g_object_unref);
    }
  }
  // Taken only after association_lock is released. The two locks are not nested here or in the
  // removal, so they set no lock order.
  MutexGuard guard(&self->priv->lock);
  for (GParamSpec *pspec : specs) {
    // Covers properties controlled before, which keep their source, and names given twice in the
    // list.
    if (find_property(self->priv, pspec->name))
      continue;
    PMF_DEBUG("%s now controls \"%s\"", G_OBJECT_TYPE_NAME(object), pspec->name);
    self->priv->properties.push_back(std::make_unique<ControlledProperty>(pspec));
  }
  return self;
}

// The names end with a null pointer. Prepending and reversing once keeps their order without
// walking the list for each append.
PmfController *pmf_controller_new_valist(GObject *object, va_list names) {
  GList *list = nullptr;
  for (const char *name = va_arg(names, const char *); name; name = va_arg(names, const char *))
    list = g_list_prepend(list, const_cast<char *>(name));
  list = g_list_reverse(list);
  PmfController *self = pmf_controller_new_list(object, list);
  g_list_free(list);
  return self;
}

PmfController *pmf_controller_new(GObject *object, ...) {
  va_list names;
  va_start(names, object);
  PmfController *self = pmf_controller_new_valist(object, names);
  va_end(names);
  return self;
}

// An unknown name turns the result to FALSE, but the others are still removed. A name given twice
// counts as unknown the second time.
gboolean pmf_controller_remove_properties(PmfController *self, ...) {
  g_return_val_if_fail(PMF_IS_CONTROLLER(self), FALSE);
  gboolean all = TRUE;
  bool empty;
  {
    MutexGuard guard(&self->priv->lock);
    auto &properties = self->priv->properties;
    va_list names;
    va_start(names, self);
    for (const char *name = va_arg(names, const char *); name; name = va_arg(names, const char *)) {
      auto found = std::find_if(properties.begin(), properties.end(), [name](const auto &p) {
        return std::strcmp(p->pspec->name, name) == 0;
      });
      if (found == properties.end()) {
        all = FALSE;
        continue;
      }
      properties.erase(found);
    }
    va_end(names);
    // Read under the lock but acted on after it, because detach takes association_lock.
    empty = properties.empty();
  }
  if (empty) {
    // The weak reference yields a strong one, which keeps the object alive during detach. If the
    // object is already gone, there is no link left to cut.
    if (GObject *object = static_cast<GObject *>(g_weak_ref_get(&self->priv->object))) {
      detach(self, object);
      g_object_unref(object);
    }
  }
  return all;
}

// A null source takes the present one away and leaves the property controlled but without values.
gboolean pmf_controller_set_control_source(PmfController *self, const char *property_name,
                                           PmfControlSource *source) {
  g_return_val_if_fail(PMF_IS_CONTROLLER(self), FALSE);
  g_return_val_if_fail(property_name, FALSE);
  g_return_val_if_fail(!source || PMF_IS_CONTROL_SOURCE(source), FALSE);
  PmfControlSource *former;
  {
    MutexGuard guard(&self->priv->lock);
    ControlledProperty *property = find_property(self->priv, property_name);
    if (!property)
      return FALSE;
    // Binding comes before the exchange, so a source that is refused leaves the former one in
    // place.
    if (source && !pmf_control_source_bind(source, property->pspec)) {
      PMF_WARNING("the source cannot drive \"%s\" or is bound elsewhere", property_name);
      return FALSE;
    }
    former = property->source;
    property->source = source ? PMF_CONTROL_SOURCE(g_object_ref(source)) : nullptr;
    property->has_last = false;
  }
  // Released outside the lock, since dropping the last reference runs the source's finalizer.
  if (former)
    g_object_unref(former);
  return TRUE;
}

PmfControlSource *pmf_controller_get_control_source(PmfController *self,
                                                    const char *property_name) {
  g_return_val_if_fail(PMF_IS_CONTROLLER(self), nullptr);
  g_return_val_if_fail(property_name, nullptr);
  MutexGuard guard(&self->priv->lock);
  ControlledProperty *property = find_property(self->priv, property_name);
  if (!property || !property->source)
    return nullptr;
  // The caller gets its own reference, so the source outlives a later replacement or removal.
  return PMF_CONTROL_SOURCE(g_object_ref(property->source));
}

// An unknown name is ignored. The remembered last value stays, so the first sync after enabling
// still skips a value equal to it.
void pmf_controller_set_property_disabled(PmfController *self, const char *property_name,
                                          gboolean disabled) {
  g_return_if_fail(PMF_IS_CONTROLLER(self));
  g_return_if_fail(property_name);
  MutexGuard guard(&self->priv->lock);
  if (ControlledProperty *property = find_property(self->priv, property_name))
    property->disabled = disabled;
}

// Asks the source only: neither the object nor the remembered last value changes. The caller owns
// the result and releases it with g_value_unset and g_free.
GValue *pmf_controller_get(PmfController *self, const char *property_name, PmfClockTime timestamp) {
  g_return_val_if_fail(PMF_IS_CONTROLLER(self), nullptr);
  g_return_val_if_fail(property_name, nullptr);
  g_return_val_if_fail(PMF_CLOCK_TIME_IS_VALID(timestamp), nullptr);
  MutexGuard guard(&self->priv->lock);
  ControlledProperty *property = find_property(self->priv, property_name);
  if (!property || !property->source)
    return nullptr;
  // Zero-filled because g_value_init accepts only a cleared GValue.
  GValue *value = g_new0(GValue, 1);
  g_value_init(value, G_PARAM_SPEC_VALUE_TYPE(property->pspec));
  if (!pmf_control_source_get_value(property->source, timestamp, value)) {
    g_value_unset(value);
    g_free(value);
    return nullptr;
  }
  return value;
}

// Works in two phases: it collects the changed values under the lock, then sets them on the object
// without it. TRUE means the object still existed, even if nothing changed.
gboolean pmf_controller_sync_values(PmfController *self, PmfClockTime timestamp) {
  g_return_val_if_fail(PMF_IS_CONTROLLER(self), FALSE);
  g_return_val_if_fail(PMF_CLOCK_TIME_IS_VALID(timestamp), FALSE);
  // The strong reference keeps the object alive until its properties are set.
  GObject *object = static_cast<GObject *>(g_weak_ref_get(&self->priv->object));
  if (!object)
    return FALSE;
  // The changes, taken out under the lock and set after it.
  std::vector<std::pair<std::string, OwnedValue>> changes;
  {
    MutexGuard guard(&self->priv->lock);
    for (const auto &property : self->priv->properties) {
      if (property->disabled || !property->source)
        continue;
      OwnedValue value(G_PARAM_SPEC_VALUE_TYPE(property->pspec));
      // A source with no value for this time leaves the property as it is.
      if (!pmf_control_source_get_value(property->source, timestamp, value.get()))
        continue;
      // Spares the object repeated sets: if a source gives 0.5 at two syncs in a row, only the
      // first one reaches the property.
      if (property->has_last &&
          g_param_values_cmp(property->pspec, value.get(), property->last.get()) == 0)
        continue;
      // Copied before the move below, which leaves value empty.
      g_value_copy(value.get(), property->last.get());
      property->has_last = true;
      // The name is copied as a string because the entry may be removed once the lock is released.
      changes.emplace_back(property->pspec->name, std::move(value));
    }
  }
  if (!changes.empty()) {
    PMF_LOG("%s: %zu properties change at %" PMF_TIME_FORMAT, G_OBJECT_TYPE_NAME(object),
            changes.size(), PMF_TIME_ARGS(timestamp));
    // Holds back the notify signals until all changes are made, so handlers see the new values
    // together.
    g_object_freeze_notify(object);
    // The lock is free here, so a property setter may call back into the controller.
    for (const auto &[name, value] : changes)
      g_object_set_property(object, name.c_str(), value.get());
    g_object_thaw_notify(object);
  }
  g_object_unref(object);
  return TRUE;
}

PmfController *pmf_object_get_controller(GObject *object) {
  g_return_val_if_fail(G_IS_OBJECT(object), nullptr);
  // The reference is taken under the lock, so a detach in another thread cannot drop the
  // controller between lookup and ref.
  MutexGuard guard(&association_lock);
  gpointer self = g_object_get_qdata(object, controller_quark());
  return self ? PMF_CONTROLLER(g_object_ref(self)) : nullptr;
}

gboolean pmf_object_sync_values(GObject *object, PmfClockTime timestamp) {
  g_return_val_if_fail(G_IS_OBJECT(object), FALSE);
  PmfController *self = pmf_object_get_controller(object);
  // An object without a controller has nothing to sync, which counts as success, so callers need
  // not check first.
  if (!self)
    return TRUE;
  const gboolean done = pmf_controller_sync_values(self, timestamp);
  g_object_unref(self);
  return done;
}
