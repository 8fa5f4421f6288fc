// Caps as a reference-counted list of structures: the type, construction, references, the
// structure operations, the string form and caps held in GValues.

#include <pmf/pmfcaps.h>

#include <pmf/pmfcaps_private.h>
#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfvalue.h>
#include <pmf/pmfvalue_private.h>

#include <vector>

namespace {

using pmf::StructurePtr;
using pmf::detail::caps_structure;

// Keeps caps as a counted array of structures plus a flag for ANY. Each structure in the array
// carries a link to its caps' reference count; the link marks it as owned, and it is cleared
// before the structure is freed or handed out. Calls that change the structures insist on a count
// of exactly one, which pmf_caps_make_writable provides by copying shared caps. ANY caps take no
// structures through the append and merge calls, which free what they are offered. Parsing,
// printing and the GValue callbacks are built on these same operations.
bool is_writable(const PmfCaps *caps) {
  return g_atomic_int_get(&caps->refcount) == 1;
}

// The array runs this for every element it drops, be it by removal, truncation or its own end. The
// link goes first, because pmf_structure_free is given only structures without an owner.
void free_owned_structure(gpointer data) noexcept {
  auto *structure = static_cast<PmfStructure *>(data);
  pmf_structure_set_parent_refcount(structure, nullptr);
  pmf_structure_free(structure);
}

// The single reference belongs to the caller. Because the array has a free function, shrinking it
// is enough to release structures.
PmfCaps *caps_new(PmfCapsFlags flags) {
  PmfCaps *caps = g_new0(PmfCaps, 1);
  caps->type = PMF_TYPE_CAPS;
  caps->refcount = 1;
  caps->flags = flags;
  caps->structs = g_ptr_array_new_with_free_func(free_owned_structure);
  return caps;
}

void remove_all_structures(PmfCaps *caps) {
  g_ptr_array_set_size(caps->structs, 0);
}

// Stealing bypasses the array's free function, so the link has to be cleared here; otherwise the
// structure would go on pointing into caps that may be freed before it. Later structures move down
// one place.
StructurePtr steal_at(PmfCaps *caps, guint index) {
  PmfStructure *structure =
      static_cast<PmfStructure *>(g_ptr_array_steal_index(caps->structs, index));
  pmf_structure_set_parent_refcount(structure, nullptr);
  return StructurePtr(structure);
}

// Takes |caps| (transfer full) and gives back its structures: moved out when the caller held
// the only reference, copied otherwise.
std::vector<StructurePtr> take_structures(PmfCaps *caps) {
  std::vector<StructurePtr> structures;
  // With a count of one nobody else can be looking at these structures, so they may be moved
  // instead of copied.
  if (is_writable(caps)) {
    // Each steal shifts the rest down, so taking index 0 repeatedly yields A, B, C in their
    // original order.
    while (caps->structs->len > 0)
      structures.push_back(steal_at(caps, 0));
  } else {
    for (guint index = 0; index < caps->structs->len; index++)
      structures.emplace_back(pmf_structure_copy(caps_structure(caps, index)));
  }
  // This frees the emptied caps after a move, and after a copy gives up just the reference that
  // was passed in.
  pmf_caps_unref(caps);
  return structures;
}

// Whether |structure| (without owner) may go into |caps|; criticals name what is wrong.
gboolean can_take_structure(PmfCaps *caps, PmfStructure *structure) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), FALSE);
  g_return_val_if_fail(is_writable(caps), FALSE);
  g_return_val_if_fail(PMF_IS_STRUCTURE(structure), FALSE);
  // A structure that still has a link belongs to other caps; accepting it would give it two
  // owners, and both would free it.
  g_return_val_if_fail(structure->parent_refcount == nullptr, FALSE);
  return TRUE;
}

// Whether one of the structures of |caps| holds every format of |structure|.
bool caps_hold_structure(const PmfCaps *caps, const PmfStructure *structure) {
  // Structures are tested one by one, never as a union: a rate of 1 to 10 is not found in caps
  // whose two structures hold 1 to 5 and 6 to 10.
  for (guint index = 0; index < caps->structs->len; index++) {
    if (pmf::detail::structure_is_subset(structure, caps_structure(caps, index)))
      return true;
  }
  return false;
}

}  // namespace

namespace pmf::detail {

void caps_free(PmfCaps *caps) {
  // The array must go before the caps: freeing it runs free_owned_structure, while the structures'
  // links still point at the count inside the caps.
  g_ptr_array_free(caps->structs, TRUE);
  g_free(caps);
}

// Leaves it to the caller to make sure that the caps are writable and not ANY, and that the
// structure has no owner. The array takes over the structure when the smart pointer releases it.
void caps_append_unchecked(PmfCaps *caps, pmf::StructurePtr structure) {
  pmf_structure_set_parent_refcount(structure.get(), &caps->refcount);
  g_ptr_array_add(caps->structs, structure.release());
}

}  // namespace pmf::detail

// Stays 0 until the first call of pmf_caps_get_type has registered the type.
GType _pmf_caps_type = 0;

GType pmf_caps_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    // The boxed copy is just another reference. Caps stored in a GValue are therefore shared, and
    // stop being writable for as long as another holder keeps its reference.
    GType type = g_boxed_type_register_static(
        g_intern_static_string("PmfCaps"),
        [](gpointer caps) noexcept -> gpointer {
          return caps ? pmf_caps_ref(static_cast<PmfCaps *>(caps)) : nullptr;
        },
        [](gpointer caps) noexcept { pmf_caps_unref(static_cast<PmfCaps *>(caps)); });
    // Stored before the once block is left, so a thread that waited there finds it set.
    _pmf_caps_type = type;
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

PmfCaps *pmf_caps_new_empty(void) {
  return caps_new(static_cast<PmfCapsFlags>(0));
}

PmfCaps *pmf_caps_new_any(void) {
  return caps_new(PMF_CAPS_FLAGS_ANY);
}

PmfCaps *pmf_caps_new_simple(const gchar *media_type, const gchar *fieldname, ...) {
  g_return_val_if_fail(media_type != nullptr, nullptr);
  va_list var_args;
  va_start(var_args, fieldname);
  PmfStructure *structure = pmf_structure_new_valist(media_type, fieldname, var_args);
  va_end(var_args);
  if (!structure)
    return nullptr;
  PmfCaps *caps = pmf_caps_new_empty();
  pmf::detail::caps_append_unchecked(caps, StructurePtr(structure));
  return caps;
}

PmfCaps *pmf_caps_new_full(PmfStructure *structure, ...) {
  va_list var_args;
  va_start(var_args, structure);
  PmfCaps *caps = pmf_caps_new_full_valist(structure, var_args);
  va_end(var_args);
  return caps;
}

// Takes over the structures up to the NULL that must end the list; without it va_arg would read
// beyond the arguments. A NULL at the start gives empty caps.
PmfCaps *pmf_caps_new_full_valist(PmfStructure *structure, va_list var_args) {
  PmfCaps *caps = pmf_caps_new_empty();
  for (; structure; structure = va_arg(var_args, PmfStructure *))
    pmf_caps_append_structure(caps, structure);
  return caps;
}

PmfCaps *pmf_caps_ref(PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  g_return_val_if_fail(g_atomic_int_get(&caps->refcount) > 0, nullptr);
  g_atomic_int_inc(&caps->refcount);
  return caps;
}

void pmf_caps_unref(PmfCaps *caps) {
  g_return_if_fail(PMF_IS_CAPS(caps));
  g_return_if_fail(g_atomic_int_get(&caps->refcount) > 0);
  pmf::detail::caps_release(caps);
}

void pmf_caps_replace(PmfCaps **caps, PmfCaps *new_caps) {
  g_return_if_fail(caps != nullptr);
  g_return_if_fail(new_caps == nullptr || PMF_IS_CAPS(new_caps));
  PmfCaps *old_caps = *caps;
  if (old_caps == new_caps)
    return;
  // Taking the new reference before the store and dropping the old one after it means the slot
  // never names caps that it holds no reference to.
  if (new_caps)
    pmf_caps_ref(new_caps);
  // Stored atomically: a pad's caps are also read without its lock, by a pushing thread
  // that compares them with a buffer's.
  g_atomic_pointer_set(caps, new_caps);
  if (old_caps)
    pmf_caps_unref(old_caps);
}

PmfCaps *pmf_caps_copy(const PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  // The flags are carried over, so a copy of ANY caps is ANY too.
  PmfCaps *copy = caps_new(caps->flags);
  for (guint index = 0; index < caps->structs->len; index++)
    pmf::detail::caps_append_unchecked(
        copy, StructurePtr(pmf_structure_copy(caps_structure(caps, index))));
  return copy;
}

// Consumes the caller's reference, so only the returned pointer may be used afterwards. With a
// count of 3, the caller gets a copy with a count of 1 and the original is left with 2.
PmfCaps *pmf_caps_make_writable(PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  if (is_writable(caps))
    return caps;
  PmfCaps *copy = pmf_caps_copy(caps);
  pmf_caps_unref(caps);
  return copy;
}

// Caps from pmf_caps_new_any have size 0 just like empty ones; pmf_caps_is_any tells them apart.
guint pmf_caps_get_size(const PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), 0);
  return caps->structs->len;
}

PmfStructure *pmf_caps_get_structure(const PmfCaps *caps, guint index) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  g_return_val_if_fail(index < caps->structs->len, nullptr);
  // The structure stays owned by the caps, so the caller must not free it;
  // pmf_caps_steal_structure is the way to take it out.
  return caps_structure(caps, index);
}

namespace {

// Hands the structures of |caps2| (transfer full) to |add| for |caps1|; ANY in |caps2| makes
// |caps1| ANY.
void add_caps(PmfCaps *caps1, PmfCaps *caps2, void (*add)(PmfCaps *, PmfStructure *)) {
  g_return_if_fail(PMF_IS_CAPS(caps1));
  g_return_if_fail(is_writable(caps1));
  g_return_if_fail(PMF_IS_CAPS(caps2));
  // caps1 has a count of one here, so if both were the same caps, taking caps2 apart would free
  // the caps being filled.
  g_return_if_fail(caps1 != caps2);
  if (pmf_caps_is_any(caps2)) {
    remove_all_structures(caps1);
    caps1->flags = static_cast<PmfCapsFlags>(caps1->flags | PMF_CAPS_FLAGS_ANY);
  }
  // This runs for ANY caps as well, since caps2 has to be used up either way; add then frees each
  // structure it is given.
  for (StructurePtr &structure : take_structures(caps2))
    add(caps1, structure.release());
}

}  // namespace

void pmf_caps_append(PmfCaps *caps1, PmfCaps *caps2) {
  add_caps(caps1, caps2, pmf_caps_append_structure);
}

// Structures are added one after another, so one that came from caps2 can make a later one from
// caps2 redundant.
void pmf_caps_merge(PmfCaps *caps1, PmfCaps *caps2) {
  add_caps(caps1, caps2, pmf_caps_merge_structure);
}

void pmf_caps_append_structure(PmfCaps *caps, PmfStructure *structure) {
  if (!can_take_structure(caps, structure))
    return;
  // The call owns the structure, so one that adds nothing to ANY has to be freed here.
  if (pmf_caps_is_any(caps)) {
    pmf_structure_free(structure);
    return;
  }
  pmf::detail::caps_append_unchecked(caps, StructurePtr(structure));
}

// Only the new structure is tested against those present, not the reverse. Merging a rate of 5
// into caps holding 1 to 10 drops it, while merging 1 to 10 into caps holding 5 keeps both, in
// that order.
void pmf_caps_merge_structure(PmfCaps *caps, PmfStructure *structure) {
  if (!can_take_structure(caps, structure))
    return;
  if (pmf_caps_is_any(caps) || caps_hold_structure(caps, structure)) {
    pmf_structure_free(structure);
    return;
  }
  pmf::detail::caps_append_unchecked(caps, StructurePtr(structure));
}

void pmf_caps_remove_structure(PmfCaps *caps, guint index) {
  g_return_if_fail(PMF_IS_CAPS(caps));
  g_return_if_fail(is_writable(caps));
  g_return_if_fail(index < caps->structs->len);
  g_ptr_array_remove_index(caps->structs, index);
}

PmfStructure *pmf_caps_steal_structure(PmfCaps *caps, guint index) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  g_return_val_if_fail(is_writable(caps), nullptr);
  g_return_val_if_fail(index < caps->structs->len, nullptr);
  return steal_at(caps, index).release();
}

void pmf_caps_truncate(PmfCaps *caps) {
  g_return_if_fail(PMF_IS_CAPS(caps));
  g_return_if_fail(is_writable(caps));
  // The test matters for empty caps: g_ptr_array_set_size would grow their array to one NULL
  // element.
  if (caps->structs->len > 1)
    g_ptr_array_set_size(caps->structs, 1);
}

void pmf_caps_set_simple(PmfCaps *caps, const gchar *field, ...) {
  va_list var_args;
  va_start(var_args, field);
  pmf_caps_set_simple_valist(caps, field, var_args);
  va_end(var_args);
}

void pmf_caps_set_simple_valist(PmfCaps *caps, const gchar *field, va_list var_args) {
  g_return_if_fail(PMF_IS_CAPS(caps));
  g_return_if_fail(is_writable(caps));
  g_return_if_fail(field != nullptr);
  // Collect the values once, then copy them into every structure.
  StructurePtr values(pmf_structure_new_valist("values", field, var_args));
  if (!values)
    return;
  // The walk is over the temporary structure while the writes go to those of the caps, so the
  // fields being visited do not change underneath it.
  pmf::detail::each_field(values.get(), [caps](GQuark name, const GValue *value) {
    for (guint index = 0; index < caps->structs->len; index++)
      pmf_structure_id_set_value(caps_structure(caps, index), name, value);
    return true;
  });
}

void pmf_caps_set_value(PmfCaps *caps, const gchar *field, const GValue *value) {
  g_return_if_fail(PMF_IS_CAPS(caps));
  g_return_if_fail(is_writable(caps));
  g_return_if_fail(field != nullptr);
  g_return_if_fail(G_IS_VALUE(value));
  for (guint index = 0; index < caps->structs->len; index++)
    pmf_structure_set_value(caps_structure(caps, index), field, value);
}

gboolean pmf_caps_is_any(const PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), FALSE);
  return (caps->flags & PMF_CAPS_FLAGS_ANY) != 0;
}

gboolean pmf_caps_is_empty(const PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), FALSE);
  // ANY caps can have no structures either, so the flag has to be ruled out first.
  return !pmf_caps_is_any(caps) && caps->structs->len == 0;
}

gboolean pmf_caps_is_fixed(const PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), FALSE);
  // Empty caps, ANY caps without structures and caps offering several alternatives all fail here.
  if (caps->structs->len != 1)
    return FALSE;
  return pmf::detail::each_field(caps_structure(caps, 0), [](GQuark, const GValue *value) {
    return pmf_value_is_fixed(value) != FALSE;
  });
}

gchar *pmf_caps_to_string(const PmfCaps *caps) {
  // A missing caps prints as "NULL" rather than failing: log lines print caps that may not
  // be there yet.
  if (!caps)
    return g_strdup("NULL");
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  // Tested before the length, as ANY caps without structures would otherwise print as "EMPTY".
  if (pmf_caps_is_any(caps))
    return g_strdup("ANY");
  if (caps->structs->len == 0)
    return g_strdup("EMPTY");
  GString *text = g_string_new(nullptr);
  for (guint index = 0; index < caps->structs->len; index++) {
    if (index > 0)
      g_string_append(text, "; ");
    gchar *structure = pmf_structure_to_string(caps_structure(caps, index));
    g_string_append(text, structure);
    g_free(structure);
  }
  return g_string_free(text, FALSE);
}

namespace {

// Whether |text| is |word|, white space around it aside.
bool is_word(const gchar *text, const gchar *word) {
  text = pmf::detail::skip_spaces(text);
  const gsize length = strlen(word);
  // The comparison must succeed first, because it proves that the text reaches as far as text +
  // length. Only white space may follow the word, so "ANY " matches and "ANYTHING" does not.
  return strncmp(text, word, length) == 0 && *pmf::detail::skip_spaces(text + length) == '\0';
}

}  // namespace

PmfCaps *pmf_caps_from_string(const gchar *string) {
  g_return_val_if_fail(string != nullptr, nullptr);
  if (is_word(string, "ANY"))
    return pmf_caps_new_any();
  if (is_word(string, "EMPTY") || is_word(string, "NONE"))
    return pmf_caps_new_empty();

  PmfCaps *caps = pmf_caps_new_empty();
  const gchar *position = pmf::detail::skip_spaces(string);
  while (*position) {
    gchar *end = nullptr;
    PmfStructure *structure = pmf_structure_from_string(position, &end);
    // One bad structure fails the whole string; those already parsed are released with the caps.
    if (!structure) {
      pmf_caps_unref(caps);
      return nullptr;
    }
    pmf::detail::caps_append_unchecked(caps, StructurePtr(structure));
    position = pmf::detail::skip_spaces(end);
    // A semicolon may also end the string: "a; b;" gives two structures, as the loop stops at the
    // terminator behind it. Any other text after a structure is an error.
    if (*position == ';') {
      position = pmf::detail::skip_spaces(position + 1);
    } else if (*position) {
      pmf_caps_unref(caps);
      return nullptr;
    }
  }
  return caps;
}

void pmf_value_set_caps(GValue *value, const PmfCaps *caps) {
  g_return_if_fail(G_VALUE_HOLDS(value, PMF_TYPE_CAPS));
  g_return_if_fail(caps == nullptr || PMF_IS_CAPS(caps));
  // The value takes its own reference through the boxed copy, so the caller keeps the one it has.
  g_value_set_boxed(value, caps);
}

const PmfCaps *pmf_value_get_caps(const GValue *value) {
  g_return_val_if_fail(G_VALUE_HOLDS(value, PMF_TYPE_CAPS), nullptr);
  return static_cast<const PmfCaps *>(g_value_get_boxed(value));
}

namespace {

gint compare_caps_values(const GValue *value1, const GValue *value2) noexcept {
  const PmfCaps *caps1 = pmf_value_get_caps(value1);
  const PmfCaps *caps2 = pmf_value_get_caps(value2);
  if (caps1 == caps2)
    return PMF_VALUE_EQUAL;
  // Two NULLs were already found equal by the pointer test; a single NULL ends up unordered.
  if (caps1 && caps2 && pmf_caps_is_equal(caps1, caps2))
    return PMF_VALUE_EQUAL;
  return PMF_VALUE_UNORDERED;
}

// Written quoted where needed, so that caps nested in a structure keep their separators.
gchar *serialize_caps_value(const GValue *value) noexcept {
  pmf::GCharPtr text(pmf_caps_to_string(pmf_value_get_caps(value)));
  return g_strdup(pmf::detail::quote_if_needed(text.get()).c_str());
}

gboolean deserialize_caps_value(GValue *dest, const gchar *text) noexcept {
  PmfCaps *caps = pmf_caps_from_string(text);
  if (!caps)
    return FALSE;
  // Hands over the reference from parsing without adding another, so the caps in dest start with a
  // count of one.
  g_value_take_boxed(dest, caps);
  return TRUE;
}

// "%P" in log formats prints caps as their string.
gchar *print_caps(gconstpointer ptr) noexcept {
  // The pointer may be to something else, so its type is checked before the cast, and NULL is the
  // answer for anything but caps.
  if (!pmf::detail::ptr_is_record_of(ptr, PMF_TYPE_CAPS))
    return nullptr;
  return pmf_caps_to_string(static_cast<const PmfCaps *>(ptr));
}

}  // namespace

namespace pmf::detail {

void init_caps() {
  static const PmfValueTable caps_table = {PMF_TYPE_CAPS, compare_caps_values, serialize_caps_value,
                                           deserialize_caps_value};
  pmf_value_register(&caps_table);
  register_ptr_printer(print_caps);
}

}  // namespace pmf::detail
