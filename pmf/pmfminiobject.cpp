// The mini-object type: references with finalize and revival, copy and writability, and the
// GValue and param-spec support that lets mini-objects travel in signals and properties.

#include <pmf/pmfminiobject.h>

#include <pmf/pmfminiobject_private.h>
#include <pmf/pmfminiobjectpool_private.h>

#include <pmf/cxx/ref.h>

#include <gobject/gvaluecollector.h>

#include <utility>

namespace {

// Registers a fundamental GType for small reference-counted objects, with the value table and
// param spec that let them sit in GValues and properties. Creation goes through the per-thread
// pool in mini_object_pool_new, and dropping a reference goes through mini_object_release, which
// runs the class's finalize function and then recycles or frees the instance. Copying dispatches
// through the class, so subtypes replace the defaults set here. A non-null pointer stored in a
// GValue normally stands for one counted reference, which the value table functions and the set
// and take calls keep balanced.
PmfMiniObject *copy_default(const PmfMiniObject *mini_object) noexcept {
  PmfMiniObject *copy = pmf_mini_object_new(PMF_MINI_OBJECT_TYPE(mini_object));
  // The read-only bit is dropped so that the fresh copy, with its single reference, passes
  // pmf_mini_object_is_writable. Subtype bits survive: flags 0x11 become 0x10.
  copy->flags = mini_object->flags & ~PMF_MINI_OBJECT_FLAG_READONLY;
  return copy;
}

// End of the finalize chain. It frees nothing, because mini_object_release disposes of the memory
// after finalize returns.
void finalize_default(PmfMiniObject *) noexcept {}

void class_init(gpointer g_class, gpointer) noexcept {
  auto *klass = static_cast<PmfMiniObjectClass *>(g_class);
  // GType copies the parent's class structure into a derived class before its own class_init runs,
  // so a subtype that sets neither pointer inherits these defaults.
  klass->copy = copy_default;
  klass->finalize = finalize_default;
}

void instance_init(GTypeInstance *instance, gpointer) noexcept {
  pmf::detail::mini_object_init(reinterpret_cast<PmfMiniObject *>(instance));
}

// --- GValue support ---

void value_init(GValue *value) noexcept {
  value->data[0].v_pointer = nullptr;
}

void value_free(GValue *value) noexcept {
  if (value->data[0].v_pointer)
    pmf_mini_object_unref(static_cast<PmfMiniObject *>(value->data[0].v_pointer));
}

void value_copy(const GValue *src, GValue *dest) noexcept {
  auto *mini_object = static_cast<PmfMiniObject *>(src->data[0].v_pointer);
  dest->data[0].v_pointer = mini_object ? pmf_mini_object_ref(mini_object) : nullptr;
}

gpointer value_peek_pointer(const GValue *value) noexcept {
  return value->data[0].v_pointer;
}

// Accepts an object whose type is the value's type or derives from it. Failure is reported as a
// newly allocated message, which the GValue collection code frees; success returns NULL.
gchar *value_collect(GValue *value, guint, GTypeCValue *collect_values, guint) noexcept {
  auto *mini_object = static_cast<PmfMiniObject *>(collect_values[0].v_pointer);
  if (!mini_object) {
    value->data[0].v_pointer = nullptr;
    return nullptr;
  }
  if (!g_value_type_compatible(PMF_MINI_OBJECT_TYPE(mini_object), G_VALUE_TYPE(value)))
    return g_strdup_printf("invalid mini-object type '%s' for value type '%s'",
                           g_type_name(PMF_MINI_OBJECT_TYPE(mini_object)),
                           G_VALUE_TYPE_NAME(value));
  // The reference is taken whatever the collect flags say, so value_free can later drop it without
  // knowing how the value was filled.
  value->data[0].v_pointer = pmf_mini_object_ref(mini_object);
  return nullptr;
}

gchar *value_lcopy(const GValue *value, guint, GTypeCValue *collect_values,
                   guint collect_flags) noexcept {
  auto **target = static_cast<PmfMiniObject **>(collect_values[0].v_pointer);
  if (!target)
    return g_strdup_printf("value location for '%s' passed as NULL", G_VALUE_TYPE_NAME(value));
  auto *mini_object = static_cast<PmfMiniObject *>(value->data[0].v_pointer);
  // With G_VALUE_NOCOPY_CONTENTS the caller borrows the pointer, which stays good only while
  // something else holds the object. Otherwise it receives a reference that it must drop.
  if (!mini_object || (collect_flags & G_VALUE_NOCOPY_CONTENTS))
    *target = mini_object;
  else
    *target = pmf_mini_object_ref(mini_object);
  return nullptr;
}

// The "p" formats declare one pointer argument for collecting and one for copying out, hence the
// use of collect_values[0] alone.
const GTypeValueTable kValueTable = {
    value_init, value_free, value_copy, value_peek_pointer, "p", value_collect, "p", value_lcopy,
};

// --- Param spec ---

void param_init(GParamSpec *pspec) noexcept {
  pspec->value_type = PMF_TYPE_MINI_OBJECT;
}

void param_set_default(GParamSpec *, GValue *value) noexcept {
  value->data[0].v_pointer = nullptr;
}

// Drops a value whose object is not of the property's type.
gboolean param_validate(GParamSpec *pspec, GValue *value) noexcept {
  auto *mini_object = static_cast<PmfMiniObject *>(value->data[0].v_pointer);
  // NULL is valid for every property type. FALSE tells GObject that the value was left unchanged.
  if (!mini_object || g_type_is_a(PMF_MINI_OBJECT_TYPE(mini_object), pspec->value_type))
    return FALSE;
  // The value owns a reference, so it is released before the pointer is cleared; TRUE then reports
  // that the value was modified.
  pmf_mini_object_unref(mini_object);
  value->data[0].v_pointer = nullptr;
  return TRUE;
}

// Orders by address, so two distinct objects with equal contents compare as different.
gint param_values_cmp(GParamSpec *, const GValue *value1, const GValue *value2) noexcept {
  gpointer p1 = value1->data[0].v_pointer;
  gpointer p2 = value2->data[0].v_pointer;
  return p1 < p2 ? -1 : (p1 > p2 ? 1 : 0);
}

// Registered by hand: a fundamental type with its own value table, which GLib's type macros
// cannot declare.
GType register_mini_object_type() {
  const GTypeInfo info = {
      sizeof(PmfMiniObjectClass), nullptr, nullptr,       class_init,   nullptr, nullptr,
      sizeof(PmfMiniObject),      0,       instance_init, &kValueTable,
  };
  // Deep derivation allows subtypes of subtypes. Derived types registered without a value table
  // inherit the one given here.
  const GTypeFundamentalInfo fundamental_info = {
      static_cast<GTypeFundamentalFlags>(G_TYPE_FLAG_CLASSED | G_TYPE_FLAG_INSTANTIATABLE |
                                         G_TYPE_FLAG_DERIVABLE | G_TYPE_FLAG_DEEP_DERIVABLE)};
  return g_type_register_fundamental(g_type_fundamental_next(), "PmfMiniObject", &info,
                                     &fundamental_info, G_TYPE_FLAG_ABSTRACT);
}

GType register_param_type() {
  // Evaluating PMF_TYPE_MINI_OBJECT here registers the object type first if needed. The reverse
  // registration does not refer to the param type, so the two cannot wait on each other.
  const GParamSpecTypeInfo info = {
      sizeof(PmfParamSpecMiniObject),
      0,
      param_init,
      PMF_TYPE_MINI_OBJECT,
      nullptr,
      param_set_default,
      param_validate,
      param_values_cmp,
  };
  return g_param_type_register_static("PmfParamSpecMiniObject", &info);
}

}  // namespace

namespace pmf::detail {

void init_mini_object() {
  // Taking a class reference registers the type and runs its class_init now; the reference is
  // kept, so the class stays in place.
  g_type_class_ref(PMF_TYPE_MINI_OBJECT);
  g_type_class_ref(PMF_TYPE_PARAM_MINI_OBJECT);
}

void mini_object_init(PmfMiniObject *mini_object) {
  // Plain stores suffice because no other thread can know the instance yet. A count left at zero
  // would be rejected by both ref and unref.
  mini_object->refcount = 1;
  mini_object->flags = 0;
}

}  // namespace pmf::detail

GType pmf_mini_object_get_type(void) {
  static gsize type = 0;
  // One thread registers while others arriving meanwhile wait for g_once_init_leave; later calls
  // just read the stored type.
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, register_mini_object_type());
  return type;
}

GType pmf_param_spec_mini_object_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, register_param_type());
  return type;
}

PmfMiniObject *pmf_mini_object_new(GType type) {
  g_return_val_if_fail(g_type_is_a(type, PMF_TYPE_MINI_OBJECT), nullptr);
  g_return_val_if_fail(!G_TYPE_IS_ABSTRACT(type), nullptr);

  return pmf::detail::mini_object_pool_new(type);
}

PmfMiniObject *pmf_mini_object_copy(const PmfMiniObject *mini_object) {
  g_return_val_if_fail(mini_object != nullptr, nullptr);

  return PMF_MINI_OBJECT_GET_CLASS(mini_object)->copy(mini_object);
}

gboolean pmf_mini_object_is_writable(const PmfMiniObject *mini_object) {
  g_return_val_if_fail(mini_object != nullptr, FALSE);

  // A count of one is a stable answer only when the caller owns that reference, since then nobody
  // else can add another.
  return PMF_MINI_OBJECT_REFCOUNT_VALUE(mini_object) == 1 &&
         !(mini_object->flags & PMF_MINI_OBJECT_FLAG_READONLY);
}

PmfMiniObject *pmf_mini_object_make_writable(PmfMiniObject *mini_object) {
  g_return_val_if_fail(mini_object != nullptr, nullptr);

  if (pmf_mini_object_is_writable(mini_object))
    return mini_object;
  // Copy before unref: a read-only object with a count of one would be finalized by the unref,
  // leaving nothing to copy. With a count of two, the original drops to one and the caller gets a
  // separate object.
  PmfMiniObject *copy = pmf_mini_object_copy(mini_object);
  pmf_mini_object_unref(mini_object);
  return copy;
}

PmfMiniObject *pmf_mini_object_ref(PmfMiniObject *mini_object) {
  g_return_val_if_fail(mini_object != nullptr, nullptr);
  // The check also passes inside a finalize function, because mini_object_release keeps the count
  // at one during that call. That is what lets finalize revive the object.
  g_return_val_if_fail(PMF_MINI_OBJECT_REFCOUNT_VALUE(mini_object) > 0, nullptr);

  g_atomic_int_inc(&mini_object->refcount);
  return mini_object;
}

void pmf_mini_object_unref(PmfMiniObject *mini_object) {
  g_return_if_fail(mini_object != nullptr);
  g_return_if_fail(PMF_MINI_OBJECT_REFCOUNT_VALUE(mini_object) > 0);

  // From two the count drops to one and nothing else happens. From one, finalize runs; if it took
  // a reference, the count goes from two back to one and the object lives on.
  pmf::detail::mini_object_release(mini_object);
}

void pmf_mini_object_replace(PmfMiniObject **olddata, PmfMiniObject *newdata) {
  g_return_if_fail(olddata != nullptr);

  pmf::replace_ref<pmf_mini_object_ref, pmf_mini_object_unref>(olddata, newdata);
}

GParamSpec *pmf_param_spec_mini_object(const gchar *name, const gchar *nick, const gchar *blurb,
                                       GType object_type, GParamFlags flags) {
  g_return_val_if_fail(g_type_is_a(object_type, PMF_TYPE_MINI_OBJECT), nullptr);

  auto *pspec = static_cast<GParamSpec *>(
      g_param_spec_internal(PMF_TYPE_PARAM_MINI_OBJECT, name, nick, blurb, flags));
  // Replaces the general type set by param_init; param_validate compares objects against this
  // narrower one.
  pspec->value_type = object_type;
  return pspec;
}

void pmf_value_take_mini_object(GValue *value, PmfMiniObject *mini_object) {
  g_return_if_fail(PMF_VALUE_HOLDS_MINI_OBJECT(value));
  g_return_if_fail(mini_object == nullptr ||
                   g_value_type_compatible(PMF_MINI_OBJECT_TYPE(mini_object), G_VALUE_TYPE(value)));

  // The new pointer is in place before the old reference is dropped, so a finalize function
  // triggered by the unref cannot find the old object in the value.
  auto *old = static_cast<PmfMiniObject *>(std::exchange(value->data[0].v_pointer, mini_object));
  if (old)
    pmf_mini_object_unref(old);
}

void pmf_value_set_mini_object(GValue *value, PmfMiniObject *mini_object) {
  g_return_if_fail(PMF_VALUE_HOLDS_MINI_OBJECT(value));
  // Checked before the reference is taken: pmf_value_take_mini_object would return early on a
  // mismatch, and the added reference would have no owner.
  g_return_if_fail(mini_object == nullptr ||
                   g_value_type_compatible(PMF_MINI_OBJECT_TYPE(mini_object), G_VALUE_TYPE(value)));

  // Referencing first makes it fine to set the object already held: its count goes from one to two
  // and back, never reaching finalize.
  pmf_value_take_mini_object(value, mini_object ? pmf_mini_object_ref(mini_object) : nullptr);
}

PmfMiniObject *pmf_value_get_mini_object(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_MINI_OBJECT(value), nullptr);

  return static_cast<PmfMiniObject *>(value->data[0].v_pointer);
}

PmfMiniObject *pmf_value_dup_mini_object(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_MINI_OBJECT(value), nullptr);

  auto *mini_object = static_cast<PmfMiniObject *>(value->data[0].v_pointer);
  // NULL is tested here because pmf_mini_object_ref treats it as a programming error, whereas an
  // empty value is ordinary.
  return mini_object ? pmf_mini_object_ref(mini_object) : nullptr;
}
