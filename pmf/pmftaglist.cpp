// Tag lists: structures named "taglist" whose fields are tags, combined under merge modes.

#include <pmf/pmftaglist.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmftag_private.h>
#include <pmf/pmfvalue.h>

#include <gobject/gvaluecollector.h>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

using pmf::detail::lookup_tag;
using pmf::detail::TagInfo;
using Values = std::vector<const GValue *>;

GQuark taglist_quark() {
  static const GQuark quark = g_quark_from_static_string("taglist");
  return quark;
}

// A name that was never interned cannot be the name of any field, so g_quark_try_string answers
// for it without adding it to the quark table.
const GValue *field_of(const PmfTagList *list, const gchar *tag) {
  GQuark quark = g_quark_try_string(tag);
  return quark ? pmf_structure_id_get_value(list, quark) : nullptr;
}

// The values a field holds, in order: the items of a list, or the value itself.
Values values_of(const GValue *field) {
  // The result borrows pointers into the list, so it is valid only until that field is changed. A
  // missing field and an empty list both give no values, which makes callers treat them alike.
  Values values;
  if (!field)
    return values;
  if (!PMF_VALUE_HOLDS_LIST(field)) {
    values.push_back(field);
    return values;
  }
  for (guint i = 0, n = pmf_value_list_get_size(field); i < n; ++i)
    values.push_back(pmf_value_list_get_value(field, i));
  return values;
}

// The types must be identical before the contents are compared, so an int 5 and a uint 5 count as
// two different values.
bool equal_values(const GValue *a, const GValue *b) {
  return G_VALUE_TYPE(a) == G_VALUE_TYPE(b) && pmf_value_compare(a, b) == PMF_VALUE_EQUAL;
}

// Appends to |out| each of |values| that |out| does not hold yet.
void append_unique(Values &out, const Values &values) {
  // Since |out| grows during the walk, duplicates inside |values| are dropped too, and the first
  // occurrence fixes the order: A, B followed by B, C, C gives A, B, C. Only pointers are
  // collected; nothing is copied yet.
  for (const GValue *value : values) {
    bool known = false;
    for (const GValue *have : out)
      known = known || equal_values(have, value);
    if (!known)
      out.push_back(value);
  }
}

// Makes |tag| hold exactly |values|: no field when empty, the value itself when alone, a list
// otherwise. |values| may point into the field being replaced.
void store(PmfTagList *list, GQuark tag, const Values &values) {
  if (values.empty()) {
    pmf_structure_remove_field(list, g_quark_to_string(tag));
    return;
  }
  // The replacement is built completely before the old field is touched, because |values| may
  // still point into it. The structure then takes over the new value, so it is not unset here.
  GValue stored = G_VALUE_INIT;
  if (values.size() == 1) {
    pmf_value_init_and_copy(&stored, values.front());
  } else {
    g_value_init(&stored, PMF_TYPE_LIST);
    for (const GValue *value : values)
      pmf_value_list_append_value(&stored, value);
  }
  pmf_structure_id_take_value(list, tag, &stored);
}

// Combines |incoming| values of |tag| with those |list| holds, under |mode|. A fixed tag keeps
// the first value of the result only.
void combine(PmfTagList *list, GQuark tag, bool fixed, PmfTagMergeMode mode,
             const Values &incoming) {
  // These pointers refer to the field as stored now; they and the result built from them are used
  // up by the single store at the end.
  const Values existing = values_of(pmf_structure_id_get_value(list, tag));
  Values result;
  switch (mode) {
    // Both replace modes act on this one tag only. Emptying the whole list for
    // PMF_TAG_MERGE_REPLACE_ALL is done once by the callers, through clear_for_replace_all.
    case PMF_TAG_MERGE_REPLACE_ALL:
    case PMF_TAG_MERGE_REPLACE:
      result = incoming;
      break;
    case PMF_TAG_MERGE_APPEND:
      append_unique(result, existing);
      append_unique(result, incoming);
      break;
    case PMF_TAG_MERGE_PREPEND:
      append_unique(result, incoming);
      append_unique(result, existing);
      break;
    case PMF_TAG_MERGE_KEEP:
      result = existing.empty() ? incoming : existing;
      break;
    default:
      result = existing;
      break;
  }
  // The order built above decides which value a fixed tag keeps. With 3 stored and 5 incoming,
  // append builds 3, 5 and keeps 3, while prepend builds 5, 3 and keeps 5.
  if (fixed && result.size() > 1)
    result.resize(1);
  // This compares pointers, not contents. Appending a value the tag already holds leaves the
  // existing pointers in place, so the field is not rewritten, whereas replacing a value with an
  // equal one still stores the new copy.
  if (result != existing)
    store(list, tag, result);
}

// True for a value that carries nothing: a NULL string, date, buffer or pointer.
bool holds_nothing(const GValue *value) {
  // Types that do not fit a pointer, such as integers, never count as empty, so a zero is a real
  // value. The test for a pointer type must come first, as only such values can be peeked.
  return g_value_fits_pointer(value) && g_value_peek_pointer(value) == nullptr;
}

// Adds one value given by a caller: the tag must be registered and the value of its type.
void add_checked(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag, const TagInfo *info,
                 const GValue *value) {
  // Derived types pass as well. The check matters for callers that hand over a ready GValue;
  // values collected from varargs are created with the tag's own type. A refused value leaves the
  // tag's field alone.
  if (!G_VALUE_HOLDS(value, info->type)) {
    g_critical("tag '%s' takes values of type %s, not %s", tag, g_type_name(info->type),
               G_VALUE_TYPE_NAME(value));
    return;
  }
  // A value that carries nothing is skipped silently, even in the replace modes, so adding a NULL
  // string under PMF_TAG_MERGE_REPLACE does not remove the tag.
  if (holds_nothing(value))
    return;
  combine(list, info->name, info->merge == nullptr, mode, Values{value});
}

const TagInfo *known_tag(const gchar *tag) {
  const TagInfo *info = lookup_tag(tag);
  if (!info)
    g_critical("unknown tag '%s'", tag);
  return info;
}

// Must run once per call, before the first tag is combined. Clearing for each tag instead would
// let every pair wipe out the ones before it, and adding a title and an artist would leave only
// the artist.
void clear_for_replace_all(PmfTagList *list, PmfTagMergeMode mode) {
  if (mode == PMF_TAG_MERGE_REPLACE_ALL)
    pmf_structure_remove_all_fields(list);
}

// An unknown tag or an invalid GValue ends the walk, and pairs already added stay. A valid GValue
// of the wrong type only loses its own pair, since add_checked returns and the loop goes on.
void add_valist_values(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag, va_list var_args) {
  clear_for_replace_all(list, mode);
  for (; tag; tag = va_arg(var_args, const gchar *)) {
    const GValue *value = va_arg(var_args, const GValue *);
    const TagInfo *info = known_tag(tag);
    if (!info)
      return;
    g_return_if_fail(G_IS_VALUE(value));
    add_checked(list, mode, tag, info, value);
  }
}

// Checks the arguments every typed getter takes; reports a registered tag of another type
// than |type| as a critical.
bool getter_args_ok(const PmfTagList *list, const gchar *tag, gconstpointer out, GType type) {
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), false);
  g_return_val_if_fail(tag != nullptr, false);
  g_return_val_if_fail(out != nullptr, false);
  // An unregistered tag passes, as lists read from text may hold such tags; read_value then checks
  // the type of the value itself. For a registered tag, asking for a parent of its type is
  // allowed.
  const TagInfo *info = lookup_tag(tag);
  if (info && !g_type_is_a(info->type, type)) {
    g_critical("tag '%s' holds values of type %s, not %s", tag, g_type_name(info->type),
               g_type_name(type));
    return false;
  }
  return true;
}

// Reads |value| into |out| when it holds |type|. Pointers read as NULL count as absent.
template <typename T, typename Read>
gboolean read_value(const GValue *value, GType type, T *out, Read read) {
  // |out| is written only on success, so after FALSE the caller's variable still has its former
  // content.
  if (!value || !G_VALUE_HOLDS(value, type))
    return FALSE;
  T result = read(value);
  if constexpr (std::is_pointer_v<T>) {
    if (!result)
      return FALSE;
  }
  *out = result;
  return TRUE;
}

// The typed getters, plain (values merged) and by index.
template <typename T, typename Read>
gboolean get_merged(const PmfTagList *list, const gchar *tag, GType type, T *out, Read read) {
  if (!getter_args_ok(list, tag, out, type))
    return FALSE;
  // The merged value is local to this call, so |read| must return something that outlives it. That
  // is why strings, dates and buffers go through the dup readers.
  pmf::ScopedValue merged;
  if (!pmf_tag_list_copy_value(merged.get(), list, tag))
    return FALSE;
  return read_value(merged.get(), type, out, read);
}

template <typename T, typename Read>
gboolean get_index(const PmfTagList *list, const gchar *tag, guint index, GType type, T *out,
                   Read read) {
  if (!getter_args_ok(list, tag, out, type))
    return FALSE;
  // Here |read| sees the list's own value rather than a temporary, which is what lets
  // pmf_tag_list_peek_string_index return a string without copying it.
  return read_value(pmf_tag_list_get_value_index(list, tag, index), type, out, read);
}

gchar read_char(const GValue *v) {
  return static_cast<gchar>(g_value_get_schar(v));
}
gchar *dup_string(const GValue *v) {
  return g_value_dup_string(v);
}
GDate *dup_date(const GValue *v) {
  return static_cast<GDate *>(g_value_dup_boxed(v));
}
PmfBuffer *dup_buffer(const GValue *v) {
  return reinterpret_cast<PmfBuffer *>(pmf_value_dup_mini_object(v));
}

struct ForeachClosure {
  const PmfTagList *list;
  PmfTagForeachFunc func;
  gpointer user_data;
};

// Adapts the structure walk to the tag callback, dropping the value. Returning TRUE keeps the walk
// going, so the callback cannot stop it early. An exception leaving the callback terminates the
// process because of noexcept.
gboolean foreach_field(GQuark field, const GValue *, gpointer data) noexcept {
  auto *closure = static_cast<ForeachClosure *>(data);
  closure->func(closure->list, g_quark_to_string(field), closure->user_data);
  return TRUE;
}

gpointer boxed_copy(gpointer list) {
  return pmf_tag_list_copy(static_cast<const PmfTagList *>(list));
}
void boxed_free(gpointer list) {
  pmf_tag_list_free(static_cast<PmfTagList *>(list));
}

}  // namespace

GType pmf_tag_list_get_type(void) {
  static gsize type = 0;
  // g_once_init_enter lets one thread register the type while others wait, so the boxed type is
  // registered once.
  if (g_once_init_enter(&type)) {
    GType registered =
        g_boxed_type_register_static(g_intern_static_string("PmfTagList"), boxed_copy, boxed_free);
    g_once_init_leave(&type, registered);
  }
  return type;
}

// Only the structure's name is checked, by quark. The fields are not inspected, so a list that
// passes may still hold unregistered tags or values of unexpected types.
gboolean pmf_is_tag_list(gconstpointer p) {
  auto *structure = static_cast<const PmfStructure *>(p);
  return PMF_IS_STRUCTURE(structure) && structure->name == taglist_quark();
}

PmfTagList *pmf_tag_list_new(void) {
  return pmf_structure_id_new_empty(taglist_quark());
}

PmfTagList *pmf_tag_list_new_empty(void) {
  return pmf_tag_list_new();
}

// A NULL first tag gives an empty list. If a pair cannot be read, the list is still returned with
// the pairs added before it.
PmfTagList *pmf_tag_list_new_full(const gchar *tag, ...) {
  PmfTagList *list = pmf_tag_list_new();
  va_list var_args;
  va_start(var_args, tag);
  pmf_tag_list_add_valist(list, PMF_TAG_MERGE_APPEND, tag, var_args);
  va_end(var_args);
  return list;
}

PmfTagList *pmf_tag_list_copy(const PmfTagList *list) {
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), nullptr);
  return pmf_structure_copy(list);
}

void pmf_tag_list_free(PmfTagList *list) {
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  pmf_structure_free(list);
}

gboolean pmf_tag_list_is_empty(const PmfTagList *list) {
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), FALSE);
  return pmf_structure_n_fields(list) == 0;
}

gchar *pmf_tag_list_to_string(const PmfTagList *list) {
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), nullptr);
  return pmf_structure_to_string(list);
}

PmfTagList *pmf_tag_list_from_string(const gchar *str) {
  g_return_val_if_fail(str != nullptr, nullptr);
  PmfStructure *structure = pmf_structure_from_string(str, nullptr);
  // Text can parse as a structure with some other name; that one is freed here, so the caller gets
  // either a tag list or NULL.
  if (structure && !pmf_is_tag_list(structure)) {
    pmf_structure_free(structure);
    return nullptr;
  }
  return structure;
}

void pmf_tag_list_add(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag, ...) {
  va_list var_args;
  va_start(var_args, tag);
  pmf_tag_list_add_valist(list, mode, tag, var_args);
  va_end(var_args);
}

void pmf_tag_list_add_valist(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag,
                             va_list var_args) {
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  clear_for_replace_all(list, mode);
  for (; tag; tag = va_arg(var_args, const gchar *)) {
    const TagInfo *info = known_tag(tag);
    // The varargs cannot be read past a tag whose type is unknown.
    if (!info)
      return;
    // The tag's registered type decides how the next argument is read, so the caller must pass
    // exactly the matching C type. With no collect flags the value holds its own copy of the
    // content, hence the unset after adding.
    GValue value = G_VALUE_INIT;
    gchar *error = nullptr;
    G_VALUE_COLLECT_INIT(&value, info->type, var_args, 0, &error);
    // After a failed collect the value may be only partly set up, so it is not unset, and the
    // position in the varargs is no longer known, so the walk ends.
    if (error) {
      g_critical("%s", error);
      g_free(error);
      return;
    }
    add_checked(list, mode, tag, info, &value);
    g_value_unset(&value);
  }
}

void pmf_tag_list_add_values(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag, ...) {
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  va_list var_args;
  va_start(var_args, tag);
  add_valist_values(list, mode, tag, var_args);
  va_end(var_args);
}

void pmf_tag_list_add_value(PmfTagList *list, PmfTagMergeMode mode, const gchar *tag,
                            const GValue *value) {
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  g_return_if_fail(tag != nullptr);
  g_return_if_fail(G_IS_VALUE(value));
  // The tag is looked up before the list is cleared, so an unknown tag leaves the list intact even
  // under PMF_TAG_MERGE_REPLACE_ALL. The varargs forms clear first and look up afterwards.
  const TagInfo *info = known_tag(tag);
  if (!info)
    return;
  clear_for_replace_all(list, mode);
  add_checked(list, mode, tag, info, value);
}

void pmf_tag_list_remove_tag(PmfTagList *list, const gchar *tag) {
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  g_return_if_fail(tag != nullptr);
  pmf_structure_remove_field(list, tag);
}

void pmf_tag_list_insert(PmfTagList *into, const PmfTagList *from, PmfTagMergeMode mode) {
  g_return_if_fail(PMF_IS_TAG_LIST(into));
  g_return_if_fail(PMF_IS_TAG_LIST(from));
  g_return_if_fail(PMF_TAG_MODE_IS_VALID(mode));
  if (mode == PMF_TAG_MERGE_KEEP_ALL)
    return;
  // Inserting a list into itself reads from a copy, as the fields change under the walk.
  PmfTagList *own_copy = into == from ? pmf_tag_list_copy(from) : nullptr;
  if (own_copy)
    from = own_copy;
  clear_for_replace_all(into, mode);
  for (gint i = 0, n = pmf_structure_n_fields(from); i < n; ++i) {
    const gchar *tag = pmf_structure_nth_field_name(from, i);
    // Lists read from text may hold anything: tags nobody registered merge like open tags,
    // values of a registered tag that are not of its type stay behind.
    const TagInfo *info = lookup_tag(tag);
    // The pointers lead into |from|, which is why it must stay unchanged while |into| is written.
    Values values = values_of(pmf_structure_get_value(from, tag));
    if (info)
      std::erase_if(values, [info](const GValue *v) { return !G_VALUE_HOLDS(v, info->type); });
    // When no value of the right type is left, the tag is passed over and whatever |into| holds
    // for it remains. If a uint tag arrives with 3 and "x", only 3 is combined.
    if (values.empty())
      continue;
    combine(into, g_quark_from_string(tag), info && !info->merge, mode, values);
  }
  if (own_copy)
    pmf_tag_list_free(own_copy);
}

PmfTagList *pmf_tag_list_merge(const PmfTagList *list1, const PmfTagList *list2,
                               PmfTagMergeMode mode) {
  g_return_val_if_fail(list1 == nullptr || PMF_IS_TAG_LIST(list1), nullptr);
  g_return_val_if_fail(list2 == nullptr || PMF_IS_TAG_LIST(list2), nullptr);
  g_return_val_if_fail(PMF_TAG_MODE_IS_VALID(mode), nullptr);
  if (!list1 && !list2)
    return nullptr;
  // The inputs are left unchanged, as the work is done on a copy. A NULL |list2| skips the insert,
  // so even PMF_TAG_MERGE_REPLACE_ALL then returns a plain copy of |list1|; a NULL |list1| with
  // PMF_TAG_MERGE_KEEP_ALL gives an empty list.
  PmfTagList *merged = list1 ? pmf_tag_list_copy(list1) : pmf_tag_list_new();
  if (list2)
    pmf_tag_list_insert(merged, list2, mode);
  return merged;
}

guint pmf_tag_list_get_tag_size(const PmfTagList *list, const gchar *tag) {
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), 0);
  g_return_val_if_fail(tag != nullptr, 0);
  return static_cast<guint>(values_of(field_of(list, tag)).size());
}

void pmf_tag_list_foreach(const PmfTagList *list, PmfTagForeachFunc func, gpointer user_data) {
  g_return_if_fail(PMF_IS_TAG_LIST(list));
  g_return_if_fail(func != nullptr);
  ForeachClosure closure{list, func, user_data};
  pmf_structure_foreach(list, foreach_field, &closure);
}

const GValue *pmf_tag_list_get_value_index(const PmfTagList *list, const gchar *tag, guint index) {
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), nullptr);
  g_return_val_if_fail(tag != nullptr, nullptr);
  // The vector goes away on return, but the pointer taken from it leads into the list and stays
  // valid until that tag is changed or the list is freed.
  const Values values = values_of(field_of(list, tag));
  return index < values.size() ? values[index] : nullptr;
}

gboolean pmf_tag_list_copy_value(GValue *dest, const PmfTagList *list, const gchar *tag) {
  g_return_val_if_fail(dest != nullptr, FALSE);
  g_return_val_if_fail(PMF_IS_TAG_LIST(list), FALSE);
  g_return_val_if_fail(tag != nullptr, FALSE);
  const GValue *field = field_of(list, tag);
  const Values values = values_of(field);
  if (values.empty())
    return FALSE;
  const TagInfo *info = lookup_tag(tag);
  // More than one value means the field is a list, as merge functions expect. A fixed or
  // unregistered tag has no merge function, so its first value is taken; a list of one item is
  // likewise unwrapped to that item.
  if (values.size() > 1 && info && info->merge)
    info->merge(dest, field);
  else
    pmf_value_init_and_copy(dest, values.front());
  return TRUE;
}

// Defines pmf_tag_list_get_<name> (values merged) and pmf_tag_list_get_<name>_index.
#define PMF_DEFINE_TAG_GETTERS(name, ctype, gtype, read)                                          \
  gboolean pmf_tag_list_get_##name(const PmfTagList *list, const gchar *tag, ctype *value) {      \
    return get_merged(list, tag, gtype, value, read);                                             \
  }                                                                                               \
  gboolean pmf_tag_list_get_##name##_index(const PmfTagList *list, const gchar *tag, guint index, \
                                           ctype *value) {                                        \
    return get_index(list, tag, index, gtype, value, read);                                       \
  }

// The last argument reads a GValue that already passed the type check. For an artist tag that
// joins with commas and holds "A" and "B", the plain string getter gives "A, B" and the indexed
// one gives "B" for index 1.
PMF_DEFINE_TAG_GETTERS(char, gchar, G_TYPE_CHAR, read_char)
PMF_DEFINE_TAG_GETTERS(boolean, gboolean, G_TYPE_BOOLEAN, g_value_get_boolean)
PMF_DEFINE_TAG_GETTERS(int, gint, G_TYPE_INT, g_value_get_int)
PMF_DEFINE_TAG_GETTERS(uint, guint, G_TYPE_UINT, g_value_get_uint)
PMF_DEFINE_TAG_GETTERS(int64, gint64, G_TYPE_INT64, g_value_get_int64)
PMF_DEFINE_TAG_GETTERS(uint64, guint64, G_TYPE_UINT64, g_value_get_uint64)
PMF_DEFINE_TAG_GETTERS(double, gdouble, G_TYPE_DOUBLE, g_value_get_double)
PMF_DEFINE_TAG_GETTERS(pointer, gpointer, G_TYPE_POINTER, g_value_get_pointer)
PMF_DEFINE_TAG_GETTERS(string, gchar *, G_TYPE_STRING, dup_string)
PMF_DEFINE_TAG_GETTERS(date, GDate *, PMF_TYPE_DATE, dup_date)
PMF_DEFINE_TAG_GETTERS(buffer, PmfBuffer *, PMF_TYPE_BUFFER, dup_buffer)

gboolean pmf_tag_list_peek_string_index(const PmfTagList *list, const gchar *tag, guint index,
                                        const gchar **value) {
  // Exists only by index, because a merged string would belong to a temporary value and be gone
  // when the getter returned.
  return get_index(list, tag, index, G_TYPE_STRING, value, g_value_get_string);
}
