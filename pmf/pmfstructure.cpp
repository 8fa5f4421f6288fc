// PmfStructure: named, ordered fields keyed by quark, each a GValue.

#include <pmf/pmfstructure.h>

#include <pmf/pmfstructure_private.h>
#include <pmf/pmfvalue.h>
#include <pmf/pmfvalue_private.h>

#include <gobject/gvaluecollector.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Lives by value inside the GArray, which moves it bytewise when the array grows or closes a gap.
// A pointer to a field or its value therefore holds only until fields are next added or removed.
struct Field {
  GQuark name;
  GValue value;
};

// Does no bounds check, so the index must be below field_count. The result is writable even for a
// const structure; callers have to check is_mutable before changing it.
Field *field_at(const PmfStructure *structure, guint index) {
  return &g_array_index(structure->fields, Field, index);
}

guint field_count(const PmfStructure *structure) {
  return structure->fields->len;
}

// A linear scan that compares integers, not strings. Names are unique within a structure because
// take_field replaces an existing one, so the first match is the only match.
Field *find_field(const PmfStructure *structure, GQuark name) {
  for (guint i = 0; i < field_count(structure); ++i) {
    if (field_at(structure, i)->name == name)
      return field_at(structure, i);
  }
  return nullptr;
}

Field *find_field(const PmfStructure *structure, const gchar *name) {
  // Looks the quark up without creating one. A name that was never interned cannot be a field
  // name, and mere queries do not grow the process-wide quark table.
  const GQuark quark = g_quark_try_string(name);
  return quark ? find_field(structure, quark) : nullptr;
}

// A structure may change unless it belongs to an owner that is shared.
bool is_mutable(const PmfStructure *structure) {
  // The count is the owner's, read through the stored pointer: no owner or a count of 1 allows
  // changes, while 2 or more means someone else may be reading the fields.
  return !structure->parent_refcount || g_atomic_int_get(structure->parent_refcount) == 1;
}

// GArray calls this with the address of each element it drops, so removing, truncating and freeing
// all release the values without code of their own.
void clear_field(gpointer data) {
  g_value_unset(&static_cast<Field *>(data)->value);
}

PmfStructure *new_with_name(GQuark name, guint reserve) {
  // Zeroed memory leaves parent_refcount null, so a new structure has no owner and may be changed
  // and freed.
  auto *structure = g_slice_new0(PmfStructure);
  structure->type = PMF_TYPE_STRUCTURE;
  structure->name = name;
  // The reserve sets only the capacity; the length starts at 0 and fields are appended.
  structure->fields = g_array_sized_new(FALSE, FALSE, sizeof(Field), reserve);
  g_array_set_clear_func(structure->fields, clear_field);
  return structure;
}

// Stores |value| (taken over) under |name|: replaced in place or appended.
void take_field(PmfStructure *structure, GQuark name, GValue *value) {
  if (Field *existing = find_field(structure, name)) {
    // The old contents must be released before the bytes are overwritten, or they would leak. The
    // field keeps its position, so setting a, b and then a again leaves the order a, b.
    g_value_unset(&existing->value);
    existing->value = *value;
  } else {
    // Appending copies the bytes of the GValue, which hands its contents to the array. The
    // caller's value is then reset so that the same contents do not have two owners.
    Field field = {name, *value};
    g_array_append_val(structure->fields, field);
  }
  *value = G_VALUE_INIT;
}

// Reads one (GType, value) pair of a varargs list into a field named |name|.
bool collect_field(PmfStructure *structure, GQuark name, va_list *varargs) {
  const GType type = va_arg(*varargs, GType);
  GValue value = G_VALUE_INIT;
  gchar *error = nullptr;
  // Initialises the value to the type and consumes as many arguments as that type needs, moving
  // the caller's list forward through the pointer. Flags of 0 ask for the contents to be copied,
  // so the field does not depend on the caller's memory.
  G_VALUE_COLLECT_INIT(&value, type, *varargs, 0, &error);
  if (error) {
    g_critical("%s: %s", G_STRFUNC, error);
    g_free(error);
    // The value is left in a state that cannot be trusted; it is not unset on purpose.
    return false;
  }
  take_field(structure, name, &value);
  return true;
}

// A va_list parameter cannot be passed on by address, so the walks work on a copy.
void set_fields_by_name(PmfStructure *structure, const gchar *fieldname, va_list varargs) {
  va_list args;
  va_copy(args, varargs);
  // The list reads name, type, value, name and so on up to a null name, for example "width",
  // G_TYPE_INT, 320, NULL. The next name is read only after a pair was collected; after a failure
  // the position in the list is unknown, so the walk stops and the fields set so far stay.
  while (fieldname && collect_field(structure, g_quark_from_string(fieldname), &args))
    fieldname = va_arg(args, const gchar *);
  va_end(args);
}

void set_fields_by_id(PmfStructure *structure, GQuark fieldname, va_list varargs) {
  va_list args;
  va_copy(args, varargs);
  // Here the list ends with a quark of 0. It is read as a 32-bit integer, so callers end it with 0
  // and not with a null pointer.
  while (fieldname && collect_field(structure, fieldname, &args))
    fieldname = va_arg(args, GQuark);
  va_end(args);
}

gpointer structure_copy_boxed(gpointer structure) {
  return pmf_structure_copy(static_cast<const PmfStructure *>(structure));
}

void structure_free_boxed(gpointer structure) {
  pmf_structure_free(static_cast<PmfStructure *>(structure));
}

void transform_structure_to_string(const GValue *src, GValue *dest) {
  auto *structure = static_cast<const PmfStructure *>(g_value_get_boxed(src));
  // Writes the new string straight into the value, which then owns it and frees it when unset. An
  // empty boxed value becomes a null string.
  dest->data[0].v_pointer = structure ? pmf_structure_to_string(structure) : nullptr;
}

}  // namespace

namespace pmf::detail {

// Requires an ASCII letter first, then letters, digits or the listed signs: "video/x-raw" passes,
// while "", "1abc" and "a b" fail. The name may be null, so callers can pass theirs on unchecked.
bool is_valid_structure_name(const gchar *name) {
  if (!name || !g_ascii_isalpha(*name))
    return false;
  for (const gchar *p = name + 1; *p; ++p) {
    // strchr would also find the terminating zero of the set, but the loop condition ends before
    // such a character gets here.
    if (!g_ascii_isalnum(*p) && !std::strchr("/-_.:+", *p))
      return false;
  }
  return true;
}

}  // namespace pmf::detail

GType pmf_structure_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    GType type =
        g_boxed_type_register_static("PmfStructure", structure_copy_boxed, structure_free_boxed);
    // Must come before g_once_init_leave, so that no other thread can see the type while it still
    // lacks its string conversion.
    g_value_register_transform_func(type, G_TYPE_STRING, transform_structure_to_string);
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

// Only a zero quark is refused; unlike pmf_structure_new_empty, this does not check the text
// behind the quark against the naming rule.
PmfStructure *pmf_structure_id_new_empty(GQuark quark) {
  g_return_val_if_fail(quark != 0, nullptr);
  return new_with_name(quark, 0);
}

PmfStructure *pmf_structure_new_empty(const gchar *name) {
  g_return_val_if_fail(pmf::detail::is_valid_structure_name(name), nullptr);
  return new_with_name(g_quark_from_string(name), 0);
}

// The fields are read from a copy of the list, so the caller still has to call va_end on its own.
// A null firstfield gives a structure without fields.
PmfStructure *pmf_structure_new_valist(const gchar *name, const gchar *firstfield,
                                       va_list varargs) {
  PmfStructure *structure = pmf_structure_new_empty(name);
  if (structure)
    set_fields_by_name(structure, firstfield, varargs);
  return structure;
}

PmfStructure *pmf_structure_new(const gchar *name, const gchar *firstfield, ...) {
  va_list varargs;
  va_start(varargs, firstfield);
  PmfStructure *structure = pmf_structure_new_valist(name, firstfield, varargs);
  va_end(varargs);
  return structure;
}

PmfStructure *pmf_structure_id_new(GQuark name_quark, GQuark field_quark, ...) {
  g_return_val_if_fail(name_quark != 0, nullptr);
  PmfStructure *structure = new_with_name(name_quark, 0);
  va_list varargs;
  va_start(varargs, field_quark);
  set_fields_by_id(structure, field_quark, varargs);
  va_end(varargs);
  return structure;
}

// The copy starts without an owner, whatever the source has, so it can be changed even when the
// source is shared. Fields keep their order, and the array is sized for them in advance.
PmfStructure *pmf_structure_copy(const PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  PmfStructure *copy = new_with_name(structure->name, field_count(structure));
  for (guint i = 0; i < field_count(structure); ++i) {
    Field field = {field_at(structure, i)->name, G_VALUE_INIT};
    pmf_value_init_and_copy(&field.value, &field_at(structure, i)->value);
    g_array_append_val(copy->fields, field);
  }
  return copy;
}

void pmf_structure_free(PmfStructure *structure) {
  g_return_if_fail(structure != nullptr);
  // An owned structure is not freed here; its owner first detaches it with
  // pmf_structure_set_parent_refcount(structure, nullptr).
  g_return_if_fail(structure->parent_refcount == nullptr);
  g_array_unref(structure->fields);
  structure->type = G_TYPE_INVALID;  // a stale pointer is no longer taken for a structure
  g_slice_free(PmfStructure, structure);
}

void pmf_structure_set_parent_refcount(PmfStructure *structure, gint *refcount) {
  g_return_if_fail(structure != nullptr);
  // Either the structure has no owner yet, or the owner lets it go.
  g_return_if_fail(refcount == nullptr || structure->parent_refcount == nullptr);
  // Keeps the address, not the number, so the counter must stay valid until it is detached.
  // Passing from one owner to another takes two calls, with null in between.
  structure->parent_refcount = refcount;
}

const gchar *pmf_structure_get_name(const PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  // The string belongs to the quark table: it must not be freed, and it outlives both a rename and
  // the structure.
  return g_quark_to_string(structure->name);
}

GQuark pmf_structure_get_name_id(const PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, 0);
  return structure->name;
}

gboolean pmf_structure_has_name(const PmfStructure *structure, const gchar *name) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  // Compares text, so asking about an unknown name does not intern it.
  return std::strcmp(g_quark_to_string(structure->name), name) == 0;
}

void pmf_structure_set_name(PmfStructure *structure, const gchar *name) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_mutable(structure));
  g_return_if_fail(pmf::detail::is_valid_structure_name(name));
  structure->name = g_quark_from_string(name);
}

void pmf_structure_set_valist(PmfStructure *structure, const gchar *fieldname, va_list varargs) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_mutable(structure));
  set_fields_by_name(structure, fieldname, varargs);
}

void pmf_structure_set(PmfStructure *structure, const gchar *fieldname, ...) {
  va_list varargs;
  va_start(varargs, fieldname);
  pmf_structure_set_valist(structure, fieldname, varargs);
  va_end(varargs);
}

void pmf_structure_id_set_valist(PmfStructure *structure, GQuark fieldname, va_list varargs) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_mutable(structure));
  set_fields_by_id(structure, fieldname, varargs);
}

void pmf_structure_id_set(PmfStructure *structure, GQuark fieldname, ...) {
  va_list varargs;
  va_start(varargs, fieldname);
  pmf_structure_id_set_valist(structure, fieldname, varargs);
  va_end(varargs);
}

void pmf_structure_id_set_value(PmfStructure *structure, GQuark field, const GValue *value) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(field != 0);
  g_return_if_fail(G_IS_VALUE(value));
  g_return_if_fail(is_mutable(structure));
  // The copy is made before take_field releases the old field, so the source may be a value of
  // this same structure. take_field empties the local copy, which therefore needs no unset.
  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, value);
  take_field(structure, field, &copy);
}

void pmf_structure_set_value(PmfStructure *structure, const gchar *fieldname, const GValue *value) {
  g_return_if_fail(fieldname != nullptr);
  pmf_structure_id_set_value(structure, g_quark_from_string(fieldname), value);
}

// On success the caller's value is left as G_VALUE_INIT, and the structure owns the contents. If a
// check fails, the value is untouched and still the caller's to unset.
void pmf_structure_id_take_value(PmfStructure *structure, GQuark field, GValue *value) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(field != 0);
  g_return_if_fail(G_IS_VALUE(value));
  g_return_if_fail(is_mutable(structure));
  take_field(structure, field, value);
}

void pmf_structure_take_value(PmfStructure *structure, const gchar *fieldname, GValue *value) {
  g_return_if_fail(fieldname != nullptr);
  pmf_structure_id_take_value(structure, g_quark_from_string(fieldname), value);
}

// The result is borrowed from the field array: it must not be unset, and it is valid only until
// the structure's fields change.
const GValue *pmf_structure_id_get_value(const PmfStructure *structure, GQuark field) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  Field *found = find_field(structure, field);
  return found ? &found->value : nullptr;
}

const GValue *pmf_structure_get_value(const PmfStructure *structure, const gchar *fieldname) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  g_return_val_if_fail(fieldname != nullptr, nullptr);
  Field *found = find_field(structure, fieldname);
  return found ? &found->value : nullptr;
}

void pmf_structure_remove_field(PmfStructure *structure, const gchar *fieldname) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(fieldname != nullptr);
  g_return_if_fail(is_mutable(structure));
  const GQuark quark = g_quark_try_string(fieldname);
  for (guint i = 0; quark && i < field_count(structure); ++i) {
    if (field_at(structure, i)->name == quark) {
      // The later fields move down one place, keeping their order, and clear_field releases the
      // value. Returning at once is enough because a name occurs only once.
      g_array_remove_index(structure->fields, i);
      return;
    }
  }
}

void pmf_structure_remove_fields_valist(PmfStructure *structure, const gchar *fieldname,
                                        va_list varargs) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_mutable(structure));
  // The list holds names only, without types, and ends with null. It is walked directly and not
  // through a copy, so the caller cannot go on reading its own list afterwards. Names that are not
  // fields are skipped.
  while (fieldname) {
    pmf_structure_remove_field(structure, fieldname);
    fieldname = va_arg(varargs, const gchar *);
  }
}

void pmf_structure_remove_fields(PmfStructure *structure, const gchar *fieldname, ...) {
  va_list varargs;
  va_start(varargs, fieldname);
  pmf_structure_remove_fields_valist(structure, fieldname, varargs);
  va_end(varargs);
}

void pmf_structure_remove_all_fields(PmfStructure *structure) {
  g_return_if_fail(structure != nullptr);
  g_return_if_fail(is_mutable(structure));
  // Shrinking the array runs clear_field on each dropped element; the structure's name stays.
  g_array_set_size(structure->fields, 0);
}

GType pmf_structure_get_field_type(const PmfStructure *structure, const gchar *fieldname) {
  g_return_val_if_fail(structure != nullptr, G_TYPE_INVALID);
  g_return_val_if_fail(fieldname != nullptr, G_TYPE_INVALID);
  Field *found = find_field(structure, fieldname);
  return found ? G_VALUE_TYPE(&found->value) : G_TYPE_INVALID;
}

gboolean pmf_structure_has_field(const PmfStructure *structure, const gchar *fieldname) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  g_return_val_if_fail(fieldname != nullptr, FALSE);
  return find_field(structure, fieldname) != nullptr;
}

gboolean pmf_structure_has_field_typed(const PmfStructure *structure, const gchar *fieldname,
                                       GType type) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  g_return_val_if_fail(fieldname != nullptr, FALSE);
  Field *found = find_field(structure, fieldname);
  // The types must be identical: a field that holds a derived type does not match its parent type.
  return found && G_VALUE_TYPE(&found->value) == type;
}

gboolean pmf_structure_id_has_field(const PmfStructure *structure, GQuark field) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  return find_field(structure, field) != nullptr;
}

gboolean pmf_structure_id_has_field_typed(const PmfStructure *structure, GQuark field, GType type) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  Field *found = find_field(structure, field);
  return found && G_VALUE_TYPE(&found->value) == type;
}

gint pmf_structure_n_fields(const PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, 0);
  return static_cast<gint>(field_count(structure));
}

const gchar *pmf_structure_nth_field_name(const PmfStructure *structure, guint index) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  g_return_val_if_fail(index < field_count(structure), nullptr);
  return g_quark_to_string(field_at(structure, index)->name);
}

// Visits the fields in their stored order and stops at the first callback that returns FALSE,
// which is then the result. Without fields the result is TRUE.
gboolean pmf_structure_foreach(const PmfStructure *structure, PmfStructureForeachFunc func,
                               gpointer user_data) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  g_return_val_if_fail(func != nullptr, FALSE);
  for (guint i = 0; i < field_count(structure); ++i) {
    if (!func(field_at(structure, i)->name, &field_at(structure, i)->value, user_data))
      return FALSE;
  }
  return TRUE;
}

gboolean pmf_structure_map_in_place(PmfStructure *structure, PmfStructureMapFunc func,
                                    gpointer user_data) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  g_return_val_if_fail(func != nullptr, FALSE);
  g_return_val_if_fail(is_mutable(structure), FALSE);
  for (guint i = 0; i < field_count(structure); ++i) {
    // The callback gets the stored value itself, so its changes take effect at once. If it stops
    // the walk early, the changes made to earlier fields remain.
    if (!func(field_at(structure, i)->name, &field_at(structure, i)->value, user_data))
      return FALSE;
  }
  return TRUE;
}

gboolean pmf_structure_is_equal(const PmfStructure *structure1, const PmfStructure *structure2) {
  g_return_val_if_fail(structure1 != nullptr, FALSE);
  g_return_val_if_fail(structure2 != nullptr, FALSE);
  if (structure1 == structure2)
    return TRUE;
  // Equal counts make a one-way check enough: names are unique, so if each field of the first
  // structure is found in the second, the second has no others.
  if (structure1->name != structure2->name || field_count(structure1) != field_count(structure2))
    return FALSE;
  for (guint i = 0; i < field_count(structure1); ++i) {
    const Field *field = field_at(structure1, i);
    // Looked up by name and not by index, so the field order does not matter: a, b equals b, a
    // when the values match.
    const Field *other = find_field(structure2, field->name);
    if (!other || pmf_value_compare(&field->value, &other->value) != PMF_VALUE_EQUAL)
      return FALSE;
  }
  return TRUE;
}

// --- text form ----------------------------------------------------------------------------

gchar *pmf_structure_to_string(const PmfStructure *structure) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  // Builds the name followed by ", field=value" for each field, in order, with nothing after the
  // last. Without fields the text is just the name.
  std::string out = pmf::detail::quote_if_needed(g_quark_to_string(structure->name));
  for (guint i = 0; i < field_count(structure); ++i) {
    const Field *field = field_at(structure, i);
    out += ", ";
    out += pmf::detail::quote_if_needed(g_quark_to_string(field->name));
    out += '=';
    out += pmf::detail::serialize_typed(&field->value);
  }
  // The std::string frees its buffer on return, so the caller gets a GLib copy to release with
  // g_free.
  return g_strdup(out.c_str());
}

namespace {

// The structure or field name at |pos|: a word or a quoted string.
bool parse_name(const gchar **pos, std::string *name) {
  const gchar *p = *pos;
  if (*p == '"') {
    // Without a closing quote there is no name, and the caller's position stays where it was.
    const gchar *end = pmf::detail::find_quoted_end(p);
    if (!end)
      return false;
    *name = pmf::detail::unquote(p, end);
    *pos = end;
    return true;
  }
  const gchar *start = p;
  while (pmf::detail::is_word_char(*p))
    ++p;
  name->assign(start, p);
  *pos = p;
  // An empty word means that no name stood here. A quoted empty string does get through this
  // function; for a structure name, is_valid_structure_name then refuses it.
  return !name->empty();
}

bool parse_fields(PmfStructure *structure, const gchar **pos) {
  const gchar *p = *pos;
  for (;;) {
    p = pmf::detail::skip_spaces(p);
    // Stops on the end or the ';' without consuming it, so that pmf_structure_from_string can
    // decide what may follow.
    if (*p == '\0' || *p == ';')
      break;
    // Each field, the first included, is introduced by a comma, as in "name, a=1, b=2". A trailing
    // comma fails, because no name follows it.
    if (*p != ',')
      return false;
    p = pmf::detail::skip_spaces(p + 1);
    std::string name;
    if (!parse_name(&p, &name))
      return false;
    p = pmf::detail::skip_spaces(p);
    if (*p != '=')
      return false;
    ++p;
    GValue value = G_VALUE_INIT;
    if (!pmf::detail::parse_value(&p, G_TYPE_INVALID, &value))
      return false;
    // A repeated field name replaces the earlier value in the earlier position, so "s, a=1, b=2,
    // a=3" yields a=3 and then b=2.
    take_field(structure, g_quark_from_string(name.c_str()), &value);
  }
  *pos = p;
  return true;
}

}  // namespace

// With |end|, parsing stops after one structure and reports where, so several separated by ';' can
// be read in turn; without it, the text must hold exactly one. On failure the result is null and
// |end| is not written.
PmfStructure *pmf_structure_from_string(const gchar *string, gchar **end) {
  g_return_val_if_fail(string != nullptr, nullptr);
  const gchar *p = pmf::detail::skip_spaces(string);
  std::string name;
  if (!parse_name(&p, &name) || !pmf::detail::is_valid_structure_name(name.c_str()))
    return nullptr;
  PmfStructure *structure = new_with_name(g_quark_from_string(name.c_str()), 0);
  bool ok = parse_fields(structure, &p);
  // Without |end|, "a;" passes: the ';' and any spaces after it are skipped and the end is
  // reached. "a; b" fails, since b is left over.
  if (ok && !end) {
    // The whole string must be this one structure.
    if (*p == ';')
      p = pmf::detail::skip_spaces(p + 1);
    ok = *p == '\0';
  }
  if (!ok) {
    // Also releases the fields that were parsed before the failure, as the structure already owns
    // them.
    pmf_structure_free(structure);
    return nullptr;
  }
  // Points at the ';' or the final zero, so a caller that wants the next structure has to step
  // over the ';' itself.
  if (end)
    *end = const_cast<gchar *>(p);
  return structure;
}
