// The value-type registry and the entry points that dispatch through it: comparison, text
// form, fixedness and fixation.

#include <pmf/pmfvalue.h>

#include <pmf/cxx/lock.h>
#include <pmf/pmfparamfraction.h>
#include <pmf/pmfvalue_private.h>

#include <cstring>
#include <vector>

namespace {

// Guards tables. Readers (every comparison, every text conversion) take it shared.
pmf::StaticRWLock registry_lock;
// Holds at most one entry per type, since both writers search before they append. Appending may
// move the entries, so a pointer into the vector is good only while the lock is held.
std::vector<PmfValueTable> tables PMF_GUARDED_BY(registry_lock);

// Matches the type itself, not its ancestors; find_value_table does the walk up the parents.
PmfValueTable *find_exact(GType type) PMF_REQUIRES_SHARED(registry_lock) {
  for (PmfValueTable &table : tables) {
    if (table.type == type)
      return &table;
  }
  return nullptr;
}

// The first caller registers the built-in types while concurrent callers wait. Code run from here
// must register through merge_value_table: pmf_value_register calls this function again and would
// wait for itself.
void ensure_builtins() {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    pmf::detail::register_builtin_compares();
    pmf::detail::register_builtin_text();
    g_once_init_leave(&done, 1);
  }
}

}  // namespace

namespace pmf::detail {

// Fills in only the slots given as non-null and keeps the others, so the compare and text
// functions of one type can be registered by separate calls in either order.
void merge_value_table(GType type, PmfValueCompareFunc compare, PmfValueSerializeFunc serialize,
                       PmfValueDeserializeFunc deserialize) {
  registry_lock.writer_lock();
  PmfValueTable *table = find_exact(type);
  if (!table) {
    tables.push_back(PmfValueTable{type, nullptr, nullptr, nullptr});
    // Taken after push_back, which may have moved the whole vector.
    table = &tables.back();
  }
  if (compare)
    table->compare = compare;
  if (serialize)
    table->serialize = serialize;
  if (deserialize)
    table->deserialize = deserialize;
  registry_lock.writer_unlock();
}

// The nearest registered type wins, starting with the type itself. Its entry is used whole: a null
// slot is not filled from an ancestor further up. The result is a copy, so callers run its
// functions after the lock is released, and those functions may use the registry themselves.
std::optional<PmfValueTable> find_value_table(GType type) {
  ensure_builtins();
  std::optional<PmfValueTable> found;
  registry_lock.reader_lock();
  // g_type_parent gives 0 for a fundamental type, which ends the walk.
  for (GType t = type; t != 0 && !found; t = g_type_parent(t)) {
    if (const PmfValueTable *table = find_exact(t))
      found = *table;
  }
  registry_lock.reader_unlock();
  return found;
}

void init_values() {
  ensure_builtins();
  // Register every type now so that lookups by name work from the start.
  const GType types[] = {PMF_TYPE_FOURCC,       PMF_TYPE_INT_RANGE, PMF_TYPE_INT64_RANGE,
                         PMF_TYPE_DOUBLE_RANGE, PMF_TYPE_FRACTION,  PMF_TYPE_FRACTION_RANGE,
                         PMF_TYPE_LIST,         PMF_TYPE_ARRAY,     PMF_TYPE_DATE,
                         PMF_TYPE_DATE_TIME,    PMF_TYPE_STRUCTURE, PMF_TYPE_PARAM_FRACTION};
  for (GType type : types)
    g_type_ensure(type);
}

}  // namespace pmf::detail

void pmf_value_register(const PmfValueTable *table) {
  g_return_if_fail(table != nullptr);
  g_return_if_fail(table->type != G_TYPE_INVALID);
  // The built-ins must be in place first; registered later, they would overwrite slots of the
  // caller's entry.
  ensure_builtins();
  registry_lock.writer_lock();
  // Replaces the whole entry, null slots included, unlike merge_value_table.
  if (PmfValueTable *existing = find_exact(table->type))
    *existing = *table;
  else
    tables.push_back(*table);
  registry_lock.writer_unlock();
}

gint pmf_value_compare(const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(G_IS_VALUE(value1), PMF_VALUE_UNORDERED);
  g_return_val_if_fail(G_IS_VALUE(value2), PMF_VALUE_UNORDERED);
  // Types must match exactly: an int and an int64 are unordered even when their numbers are equal.
  if (G_VALUE_TYPE(value1) != G_VALUE_TYPE(value2))
    return PMF_VALUE_UNORDERED;
  auto table = pmf::detail::find_value_table(G_VALUE_TYPE(value1));
  if (!table || !table->compare)
    return PMF_VALUE_UNORDERED;
  return table->compare(value1, value2);
}

gboolean pmf_value_can_compare(const GValue *value1, const GValue *value2) {
  g_return_val_if_fail(G_IS_VALUE(value1), FALSE);
  g_return_val_if_fail(G_IS_VALUE(value2), FALSE);
  if (G_VALUE_TYPE(value1) != G_VALUE_TYPE(value2))
    return FALSE;
  auto table = pmf::detail::find_value_table(G_VALUE_TYPE(value1));
  // TRUE says only that a compare function exists; for a given pair it may still return
  // PMF_VALUE_UNORDERED.
  return table && table->compare;
}

gchar *pmf_value_serialize(const GValue *value) {
  g_return_val_if_fail(G_IS_VALUE(value), nullptr);
  auto table = pmf::detail::find_value_table(G_VALUE_TYPE(value));
  if (!table || !table->serialize)
    return nullptr;
  return table->serialize(value);
}

gboolean pmf_value_deserialize(GValue *dest, const gchar *src) {
  g_return_val_if_fail(G_IS_VALUE(dest), FALSE);
  g_return_val_if_fail(src != nullptr, FALSE);
  auto table = pmf::detail::find_value_table(G_VALUE_TYPE(dest));
  if (!table || !table->deserialize)
    return FALSE;
  // A quoted form stands for its contents, except for strings, whose deserializer tells a
  // quoted "NULL" from the bare word NULL.
  if (src[0] == '"' && !G_VALUE_HOLDS_STRING(dest)) {
    // Only spaces may follow the closing quote: for an int, "5" in quotes is parsed as 5, but the
    // same text followed by x is refused.
    const gchar *end = pmf::detail::find_quoted_end(src);
    if (!end || *pmf::detail::skip_spaces(end) != '\0')
      return FALSE;
    // The temporary string lives until the call returns, so the deserializer must not keep the
    // pointer.
    return table->deserialize(dest, pmf::detail::unquote(src, end).c_str());
  }
  return table->deserialize(dest, src);
}

gboolean pmf_value_is_fixed(const GValue *value) {
  g_return_val_if_fail(G_IS_VALUE(value), FALSE);
  const GType type = G_VALUE_TYPE(value);
  // An array is one value made of all its items, so each must be fixed, nested arrays included. An
  // empty array is fixed.
  if (type == PMF_TYPE_ARRAY) {
    const guint size = pmf_value_array_get_size(value);
    for (guint i = 0; i < size; ++i) {
      if (!pmf_value_is_fixed(pmf_value_array_get_value(value, i)))
        return FALSE;
    }
    return TRUE;
  }
  // A list counts as unfixed whatever its size, even with a single item.
  return type != PMF_TYPE_INT_RANGE && type != PMF_TYPE_INT64_RANGE &&
         type != PMF_TYPE_DOUBLE_RANGE && type != PMF_TYPE_FRACTION_RANGE && type != PMF_TYPE_LIST;
}

// Works recursively through lists and arrays. An int range from 5 to 10 gives the int 5, and a
// list whose first item is that range gives 5 as well. The type of dest is set here, so it must
// come in uninitialised.
gboolean pmf_value_fixate(GValue *dest, const GValue *src) {
  g_return_val_if_fail(dest != nullptr, FALSE);
  g_return_val_if_fail(G_IS_VALUE(src), FALSE);
  const GType type = G_VALUE_TYPE(src);
  if (type == PMF_TYPE_INT_RANGE) {
    g_value_init(dest, G_TYPE_INT);
    g_value_set_int(dest, pmf_value_get_int_range_min(src));
  } else if (type == PMF_TYPE_INT64_RANGE) {
    g_value_init(dest, G_TYPE_INT64);
    g_value_set_int64(dest, pmf_value_get_int64_range_min(src));
  } else if (type == PMF_TYPE_DOUBLE_RANGE) {
    g_value_init(dest, G_TYPE_DOUBLE);
    g_value_set_double(dest, pmf_value_get_double_range_min(src));
  } else if (type == PMF_TYPE_FRACTION_RANGE) {
    // The minimum belongs to the range, so dest gets its own copy.
    pmf_value_init_and_copy(dest, pmf_value_get_fraction_range_min(src));
  } else if (type == PMF_TYPE_LIST) {
    // An empty list has no item to choose, so dest stays uninitialised.
    if (pmf_value_list_get_size(src) == 0)
      return FALSE;
    const GValue *first = pmf_value_list_get_value(src, 0);
    // The first item may itself be a range or list. When the call returns FALSE it has left dest
    // untouched, so the item can be copied into it.
    if (!pmf_value_fixate(dest, first))
      pmf_value_init_and_copy(dest, first);
  } else if (type == PMF_TYPE_ARRAY) {
    // Checked before dest is initialised, to keep it untouched on FALSE.
    if (pmf_value_is_fixed(src))
      return FALSE;
    g_value_init(dest, PMF_TYPE_ARRAY);
    const guint size = pmf_value_array_get_size(src);
    for (guint i = 0; i < size; ++i) {
      const GValue *item = pmf_value_array_get_value(src, i);
      GValue fixed = G_VALUE_INIT;
      // Items that are already fixed are copied, so the new array keeps the size and order of the
      // source.
      if (!pmf_value_fixate(&fixed, item))
        pmf_value_init_and_copy(&fixed, item);
      pmf_value_array_append_value(dest, &fixed);
      // The append made its own copy, so the local value is released on each pass.
      g_value_unset(&fixed);
    }
  } else {
    return FALSE;
  }
  return TRUE;
}
