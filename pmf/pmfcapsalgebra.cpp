// The set algebra of caps: intersection, union, subtraction, the subset and equality tests,
// normalisation, simplification and the default fixation.
//
// A structure stands for every format of its media type whose fields hold one of the
// field's values; a field the structure does not name may hold anything. Caps stand for the
// union of their structures, ANY for every format.

#include <pmf/pmfcaps.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfcaps_private.h>
#include <pmf/pmfvalue.h>

#include <utility>
#include <vector>

namespace {

using pmf::StructurePtr;
using pmf::detail::caps_append_unchecked;
using pmf::detail::caps_structure;
using pmf::detail::each_field;

using StructureList = std::vector<StructurePtr>;

bool same_name(const PmfStructure *structure1, const PmfStructure *structure2) {
  return pmf_structure_get_name_id(structure1) == pmf_structure_get_name_id(structure2);
}

// Whether every possibility of |subset| is one of |superset|.
bool value_is_subset(const GValue *subset, const GValue *superset) {
  return !pmf_value_subtract(nullptr, subset, superset);
}

// The formats both structures hold, or null when there are none.
StructurePtr intersect_structures(const PmfStructure *structure1, const PmfStructure *structure2) {
  if (!same_name(structure1, structure2))
    return nullptr;
  StructurePtr result(pmf_structure_copy(structure1));
  bool intersects = each_field(structure2, [&](GQuark field, const GValue *value2) {
    const GValue *value1 = pmf_structure_id_get_value(structure1, field);
    if (!value1) {
      pmf_structure_id_set_value(result.get(), field, value2);
      return true;
    }
    pmf::ScopedValue both;
    if (!pmf_value_intersect(both.get(), value1, value2))
      return false;
    pmf_structure_id_take_value(result.get(), field, both.get());
    return true;
  });
  if (!intersects)
    return nullptr;
  return result;
}

bool structures_intersect(const PmfStructure *structure1, const PmfStructure *structure2) {
  if (!same_name(structure1, structure2))
    return false;
  return each_field(structure2, [structure1](GQuark field, const GValue *value2) {
    const GValue *value1 = pmf_structure_id_get_value(structure1, field);
    return !value1 || pmf_value_can_intersect(value1, value2);
  });
}

// Calls |fn(structure1, structure2)| for the pairs of structures of the two caps until it
// returns false; pairs whose indexes add up to less come first, so that the structures both
// sides prefer lead. False when |fn| stopped the walk.
template <typename Fn>
bool each_pair(const PmfCaps *caps1, const PmfCaps *caps2, Fn &&fn) {
  const guint size1 = caps1->structs->len;
  const guint size2 = caps2->structs->len;
  for (guint sum = 0; sum + 1 < size1 + size2; sum++) {
    guint index1 = MIN(sum, size1 - 1);
    for (guint index2 = sum - index1; index2 < size2; index2++, index1--) {
      if (!fn(caps_structure(caps1, index1), caps_structure(caps2, index2)))
        return false;
      if (index1 == 0)
        break;
    }
  }
  return true;
}

// Adds to |out| the formats of |minuend| that |subtrahend| does not hold, as structures that
// do not overlap. When that cannot be written down (|subtrahend| names a field |minuend|
// leaves open), |minuend| is added whole.
void subtract_structure(StructurePtr minuend, const PmfStructure *subtrahend, StructureList &out) {
  if (!structures_intersect(minuend.get(), subtrahend)) {
    out.push_back(std::move(minuend));
    return;
  }
  // Piece k differs from the subtrahend in field k and holds the common values of the
  // fields before it; the remaining |rest| lies inside the subtrahend on every field seen.
  StructureList pieces;
  StructurePtr rest(pmf_structure_copy(minuend.get()));
  bool expressible = each_field(subtrahend, [&](GQuark field, const GValue *excluded) {
    const GValue *value = pmf_structure_id_get_value(rest.get(), field);
    if (!value)
      return false;
    pmf::ScopedValue outside;
    if (pmf_value_subtract(outside.get(), value, excluded)) {
      StructurePtr piece(pmf_structure_copy(rest.get()));
      pmf_structure_id_take_value(piece.get(), field, outside.get());
      pieces.push_back(std::move(piece));
    }
    pmf::ScopedValue inside;
    pmf_value_intersect(inside.get(), value, excluded);
    pmf_structure_id_take_value(rest.get(), field, inside.get());
    return true;
  });
  if (!expressible) {
    out.push_back(std::move(minuend));
    return;
  }
  for (StructurePtr &piece : pieces)
    out.push_back(std::move(piece));
}

PmfCaps *caps_from_list(StructureList structures) {
  PmfCaps *caps = pmf_caps_new_empty();
  for (StructurePtr &structure : structures)
    caps_append_unchecked(caps, std::move(structure));
  return caps;
}

bool same_field_names(const PmfStructure *structure1, const PmfStructure *structure2) {
  if (pmf_structure_n_fields(structure1) != pmf_structure_n_fields(structure2))
    return false;
  return each_field(structure1, [structure2](GQuark field, const GValue *) {
    return pmf_structure_id_has_field(structure2, field) != FALSE;
  });
}

// Folds |later| into |earlier| when one structure can say what both say: when |earlier|
// holds all of |later|, or when they differ in one field only, whose values are then
// joined. |earlier| keeps its place, so the caps' order of preference stays.
bool fold_into(PmfStructure *earlier, const PmfStructure *later) {
  if (!same_name(earlier, later))
    return false;
  if (pmf::detail::structure_is_subset(later, earlier))
    return true;
  if (!same_field_names(earlier, later))
    return false;
  GQuark differing = 0;
  bool one_difference = each_field(later, [&](GQuark field, const GValue *value) {
    if (pmf_value_compare(value, pmf_structure_id_get_value(earlier, field)) == PMF_VALUE_EQUAL)
      return true;
    if (differing)
      return false;
    differing = field;
    return true;
  });
  if (!one_difference || !differing)
    return false;
  pmf::ScopedValue joined;
  if (!pmf_value_union(joined.get(), pmf_structure_id_get_value(earlier, differing),
                       pmf_structure_id_get_value(later, differing)))
    return false;
  pmf_structure_id_take_value(earlier, differing, joined.get());
  return true;
}

// Adds |structure| to |out| split into one structure per combination of the items of its
// list-valued fields, in the lists' order.
void split_lists(StructurePtr structure, StructureList &out) {
  GQuark list_field = 0;
  each_field(structure.get(), [&list_field](GQuark field, const GValue *value) {
    if (!PMF_VALUE_HOLDS_LIST(value))
      return true;
    list_field = field;
    return false;
  });
  if (!list_field) {
    out.push_back(std::move(structure));
    return;
  }
  const GValue *list = pmf_structure_id_get_value(structure.get(), list_field);
  for (guint index = 0; index < pmf_value_list_get_size(list); index++) {
    StructurePtr variant(pmf_structure_copy(structure.get()));
    pmf_structure_id_set_value(variant.get(), list_field, pmf_value_list_get_value(list, index));
    split_lists(std::move(variant), out);
  }
}

}  // namespace

namespace pmf::detail {

bool structure_is_subset(const PmfStructure *subset, const PmfStructure *superset) {
  if (!same_name(subset, superset))
    return false;
  return each_field(superset, [subset](GQuark field, const GValue *allowed) {
    const GValue *value = pmf_structure_id_get_value(subset, field);
    return value && value_is_subset(value, allowed);
  });
}

void fixate_caps(PmfCaps *caps) {
  g_return_if_fail(PMF_IS_CAPS(caps));
  g_return_if_fail(PMF_CAPS_REFCOUNT_VALUE(caps) == 1);
  if (caps->structs->len == 0)
    return;
  pmf_caps_truncate(caps);
  pmf_structure_map_in_place(
      caps_structure(caps, 0),
      [](GQuark, GValue *value, gpointer) noexcept -> gboolean {
        GValue fixed = G_VALUE_INIT;
        if (pmf_value_fixate(&fixed, value)) {
          g_value_unset(value);
          *value = fixed;
        }
        return TRUE;
      },
      nullptr);
}

}  // namespace pmf::detail

PmfCaps *pmf_caps_intersect(const PmfCaps *caps1, const PmfCaps *caps2) {
  g_return_val_if_fail(PMF_IS_CAPS(caps1), nullptr);
  g_return_val_if_fail(PMF_IS_CAPS(caps2), nullptr);
  if (caps1 == caps2)
    return pmf_caps_copy(caps1);
  if (pmf_caps_is_empty(caps1) || pmf_caps_is_empty(caps2))
    return pmf_caps_new_empty();
  if (pmf_caps_is_any(caps1))
    return pmf_caps_copy(caps2);
  if (pmf_caps_is_any(caps2))
    return pmf_caps_copy(caps1);

  PmfCaps *result = pmf_caps_new_empty();
  each_pair(caps1, caps2, [result](const PmfStructure *structure1, const PmfStructure *structure2) {
    if (StructurePtr both = intersect_structures(structure1, structure2))
      pmf_caps_merge_structure(result, both.release());
    return true;
  });
  return result;
}

gboolean pmf_caps_can_intersect(const PmfCaps *caps1, const PmfCaps *caps2) {
  g_return_val_if_fail(PMF_IS_CAPS(caps1), FALSE);
  g_return_val_if_fail(PMF_IS_CAPS(caps2), FALSE);
  if (pmf_caps_is_empty(caps1) || pmf_caps_is_empty(caps2))
    return FALSE;
  if (pmf_caps_is_any(caps1) || pmf_caps_is_any(caps2))
    return TRUE;
  return !each_pair(caps1, caps2,
                    [](const PmfStructure *structure1, const PmfStructure *structure2) {
                      return !structures_intersect(structure1, structure2);
                    });
}

PmfCaps *pmf_caps_subtract(const PmfCaps *minuend, const PmfCaps *subtrahend) {
  g_return_val_if_fail(PMF_IS_CAPS(minuend), nullptr);
  g_return_val_if_fail(PMF_IS_CAPS(subtrahend), nullptr);
  if (pmf_caps_is_empty(minuend) || pmf_caps_is_any(subtrahend))
    return pmf_caps_new_empty();
  if (pmf_caps_is_empty(subtrahend) || pmf_caps_is_any(minuend))
    return pmf_caps_copy(minuend);

  StructureList rest;
  for (guint index = 0; index < minuend->structs->len; index++)
    rest.emplace_back(pmf_structure_copy(caps_structure(minuend, index)));
  for (guint index = 0; index < subtrahend->structs->len && !rest.empty(); index++) {
    StructureList remaining;
    for (StructurePtr &structure : rest)
      subtract_structure(std::move(structure), caps_structure(subtrahend, index), remaining);
    rest = std::move(remaining);
  }
  PmfCaps *result = caps_from_list(std::move(rest));
  pmf_caps_do_simplify(result);
  return result;
}

gboolean pmf_caps_is_subset(const PmfCaps *subset, const PmfCaps *superset) {
  g_return_val_if_fail(PMF_IS_CAPS(subset), FALSE);
  g_return_val_if_fail(PMF_IS_CAPS(superset), FALSE);
  if (pmf_caps_is_any(superset) || pmf_caps_is_empty(subset))
    return TRUE;
  if (pmf_caps_is_any(subset) || pmf_caps_is_empty(superset))
    return FALSE;
  // Most subsets have each structure inside one of the superset's; only the others need
  // the full subtraction (a structure may be covered by several together).
  bool each_inside_one = true;
  for (guint index = 0; index < subset->structs->len && each_inside_one; index++) {
    const PmfStructure *structure = caps_structure(subset, index);
    each_inside_one = false;
    for (guint other = 0; other < superset->structs->len && !each_inside_one; other++)
      each_inside_one =
          pmf::detail::structure_is_subset(structure, caps_structure(superset, other));
  }
  if (each_inside_one)
    return TRUE;
  PmfCaps *outside = pmf_caps_subtract(subset, superset);
  gboolean inside = pmf_caps_is_empty(outside);
  pmf_caps_unref(outside);
  return inside;
}

gboolean pmf_caps_is_always_compatible(const PmfCaps *caps1, const PmfCaps *caps2) {
  g_return_val_if_fail(PMF_IS_CAPS(caps1), FALSE);
  g_return_val_if_fail(PMF_IS_CAPS(caps2), FALSE);
  if (pmf_caps_is_empty(caps1) || pmf_caps_is_empty(caps2))
    return FALSE;
  return pmf_caps_is_subset(caps1, caps2);
}

gboolean pmf_caps_is_equal_fixed(const PmfCaps *caps1, const PmfCaps *caps2) {
  g_return_val_if_fail(PMF_IS_CAPS(caps1), FALSE);
  g_return_val_if_fail(PMF_IS_CAPS(caps2), FALSE);
  if (!pmf_caps_is_fixed(caps1) || !pmf_caps_is_fixed(caps2))
    return FALSE;
  return pmf_structure_is_equal(caps_structure(caps1, 0), caps_structure(caps2, 0));
}

gboolean pmf_caps_is_equal(const PmfCaps *caps1, const PmfCaps *caps2) {
  g_return_val_if_fail(PMF_IS_CAPS(caps1), FALSE);
  g_return_val_if_fail(PMF_IS_CAPS(caps2), FALSE);
  if (caps1 == caps2)
    return TRUE;
  if (pmf_caps_is_fixed(caps1) && pmf_caps_is_fixed(caps2))
    return pmf_caps_is_equal_fixed(caps1, caps2);
  return pmf_caps_is_subset(caps1, caps2) && pmf_caps_is_subset(caps2, caps1);
}

PmfCaps *pmf_caps_union(const PmfCaps *caps1, const PmfCaps *caps2) {
  g_return_val_if_fail(PMF_IS_CAPS(caps1), nullptr);
  g_return_val_if_fail(PMF_IS_CAPS(caps2), nullptr);
  if (pmf_caps_is_any(caps1) || pmf_caps_is_any(caps2))
    return pmf_caps_new_any();
  PmfCaps *result = pmf_caps_copy(caps1);
  pmf_caps_append(result, pmf_caps_copy(caps2));
  pmf_caps_do_simplify(result);
  return result;
}

PmfCaps *pmf_caps_normalize(const PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), nullptr);
  if (pmf_caps_is_any(caps))
    return pmf_caps_new_any();
  StructureList split;
  for (guint index = 0; index < caps->structs->len; index++)
    split_lists(StructurePtr(pmf_structure_copy(caps_structure(caps, index))), split);
  return caps_from_list(std::move(split));
}

gboolean pmf_caps_do_simplify(PmfCaps *caps) {
  g_return_val_if_fail(PMF_IS_CAPS(caps), FALSE);
  g_return_val_if_fail(PMF_CAPS_REFCOUNT_VALUE(caps) == 1, FALSE);
  // Each fold removes a structure, so the passes end.
  bool changed = false;
  bool folded = true;
  while (folded) {
    folded = false;
    for (guint later = caps->structs->len; later-- > 1 && !folded;) {
      for (guint earlier = 0; earlier < later && !folded; earlier++)
        folded = fold_into(caps_structure(caps, earlier), caps_structure(caps, later));
      if (folded)
        pmf_caps_remove_structure(caps, later);
    }
    changed = changed || folded;
  }
  return changed;
}
