// Typed access to structure fields and fixation of single fields.

#include <pmf/pmfstructure.h>

#include <pmf/pmffraction.h>
#include <pmf/pmfvalue.h>

#include <cmath>
#include <optional>

namespace {

// The field's value when it exists and holds |type| (or a subtype), else nullptr.
const GValue *typed_field(const PmfStructure *structure, const gchar *fieldname, GType type) {
  // An absent field and a field of another type both end up as nullptr here, so the getters below
  // report both as FALSE. The pointer belongs to the structure and holds only until the field is
  // replaced or removed.
  const GValue *value = pmf_structure_get_value(structure, fieldname);
  return value && G_VALUE_HOLDS(value, type) ? value : nullptr;
}

// Expands to plain statements that return FALSE from the enclosing function, so it fits only
// functions whose parameters are named structure, fieldname and value. The last check has no
// semicolon because the place of use supplies it.
#define PMF_CHECK_GETTER_ARGS()                      \
  g_return_val_if_fail(structure != nullptr, FALSE); \
  g_return_val_if_fail(fieldname != nullptr, FALSE); \
  g_return_val_if_fail(value != nullptr, FALSE)

// Writes the field, read with |get|, to *value when it holds |type|.
template <typename T, typename Get>
gboolean read_field(const PmfStructure *structure, const gchar *fieldname, GType type, T *value,
                    Get get) {
  // Nothing is converted: asking for G_TYPE_INT when the field was stored as G_TYPE_INT64 gives
  // FALSE and leaves *value alone, even if the number would fit.
  const GValue *field = typed_field(structure, fieldname, type);
  if (field)
    *value = static_cast<T>(get(field));
  return field != nullptr;
}

}  // namespace

gboolean pmf_structure_get_boolean(const PmfStructure *structure, const gchar *fieldname,
                                   gboolean *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_BOOLEAN, value, g_value_get_boolean);
}

gboolean pmf_structure_get_int(const PmfStructure *structure, const gchar *fieldname, gint *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_INT, value, g_value_get_int);
}

gboolean pmf_structure_get_uint(const PmfStructure *structure, const gchar *fieldname,
                                guint *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_UINT, value, g_value_get_uint);
}

gboolean pmf_structure_get_int64(const PmfStructure *structure, const gchar *fieldname,
                                 gint64 *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_INT64, value, g_value_get_int64);
}

gboolean pmf_structure_get_uint64(const PmfStructure *structure, const gchar *fieldname,
                                  guint64 *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_UINT64, value, g_value_get_uint64);
}

gboolean pmf_structure_get_double(const PmfStructure *structure, const gchar *fieldname,
                                  gdouble *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_DOUBLE, value, g_value_get_double);
}

gboolean pmf_structure_get_float(const PmfStructure *structure, const gchar *fieldname,
                                 gfloat *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_FLOAT, value, g_value_get_float);
}

gboolean pmf_structure_get_fourcc(const PmfStructure *structure, const gchar *fieldname,
                                  guint32 *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, PMF_TYPE_FOURCC, value, pmf_value_get_fourcc);
}

// With two outputs this cannot go through read_field, so it repeats its steps. Either both outputs
// are written or neither is.
gboolean pmf_structure_get_fraction(const PmfStructure *structure, const gchar *fieldname,
                                    gint *value_numerator, gint *value_denominator) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  g_return_val_if_fail(fieldname != nullptr, FALSE);
  g_return_val_if_fail(value_numerator != nullptr, FALSE);
  g_return_val_if_fail(value_denominator != nullptr, FALSE);
  const GValue *field = typed_field(structure, fieldname, PMF_TYPE_FRACTION);
  if (field) {
    *value_numerator = pmf_value_get_fraction_numerator(field);
    *value_denominator = pmf_value_get_fraction_denominator(field);
  }
  return field != nullptr;
}

gboolean pmf_structure_get_date(const PmfStructure *structure, const gchar *fieldname,
                                GDate **value) {
  PMF_CHECK_GETTER_ARGS();
  // The duplicate belongs to the caller and outlives the structure. A field of this type that
  // holds a NULL box still counts as found: the result is TRUE with *value set to NULL.
  return read_field(structure, fieldname, PMF_TYPE_DATE, value, [](const GValue *field) {
    return static_cast<GDate *>(g_value_dup_boxed(field));
  });
}

gboolean pmf_structure_get_date_time(const PmfStructure *structure, const gchar *fieldname,
                                     GDateTime **value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, PMF_TYPE_DATE_TIME, value, [](const GValue *field) {
    return static_cast<GDateTime *>(g_value_dup_boxed(field));
  });
}

// Any G_TYPE_UINT64 field passes, since a clock time has no field type of its own; the caller must
// know that the number is a time.
gboolean pmf_structure_get_clock_time(const PmfStructure *structure, const gchar *fieldname,
                                      PmfClockTime *value) {
  PMF_CHECK_GETTER_ARGS();
  return read_field(structure, fieldname, G_TYPE_UINT64, value, g_value_get_uint64);
}

gboolean pmf_structure_get_enum(const PmfStructure *structure, const gchar *fieldname,
                                GType enumtype, gint *value) {
  PMF_CHECK_GETTER_ARGS();
  // g_value_get_enum works only on enum values, hence the check. With a concrete enum type, a
  // field of a different enum gives FALSE even when the numbers agree.
  g_return_val_if_fail(G_TYPE_IS_ENUM(enumtype), FALSE);
  return read_field(structure, fieldname, enumtype, value, g_value_get_enum);
}

const gchar *pmf_structure_get_string(const PmfStructure *structure, const gchar *fieldname) {
  g_return_val_if_fail(structure != nullptr, nullptr);
  g_return_val_if_fail(fieldname != nullptr, nullptr);
  // A NULL result can mean that the field is absent, that it has another type, or that it is a
  // string field holding NULL.
  const GValue *field = typed_field(structure, fieldname, G_TYPE_STRING);
  return field ? g_value_get_string(field) : nullptr;
}

// --- fixation -----------------------------------------------------------------------------

namespace {

// Picks, among the list items of |type|, the one |closer| prefers (first on ties).
template <typename Closer>
const GValue *nearest_item(const GValue *list, GType type, Closer closer) {
  // Stays nullptr when the list is empty or has no item of the type, which the callers turn into
  // FALSE. Otherwise the result points into the list, so it must be read before the field is
  // replaced.
  const GValue *best = nullptr;
  const guint size = pmf_value_list_get_size(list);
  for (guint i = 0; i < size; ++i) {
    const GValue *item = pmf_value_list_get_value(list, i);
    // The type must match exactly, so ranges nested in the list are skipped. The candidate is the
    // first argument of |closer| and the best so far the second; a strict comparison therefore
    // keeps the earlier item on a tie.
    if (G_VALUE_TYPE(item) == type && (!best || closer(item, best)))
      best = item;
  }
  return best;
}

// The field to fixate: present and not yet fixed.
const GValue *unfixed_field(PmfStructure *structure, const char *field_name) {
  // NULL arguments are reported here on behalf of the fixate functions, which take the nullptr as
  // "nothing to do" and return FALSE.
  g_return_val_if_fail(structure != nullptr, nullptr);
  g_return_val_if_fail(field_name != nullptr, nullptr);
  const GValue *value = pmf_structure_get_value(structure, field_name);
  return value && !pmf_value_is_fixed(value) ? value : nullptr;
}

// |fraction| - target, exactly, as a 128-bit fraction with positive denominator.
struct Distance {
  __int128 num, den;
};

// Subtracts by cross-multiplying, which avoids rounding. For target 30/1, the item 30000/1001
// gives 30000*1 - 30*1001 = -30 over 1001, so {30, 1001}; the item 25/1 gives {5, 1}.
Distance fraction_distance(const GValue *fraction, gint target_n, gint target_d) {
  const __int128 n = pmf_value_get_fraction_numerator(fraction);
  const __int128 d = pmf_value_get_fraction_denominator(fraction);
  __int128 num = n * target_d - static_cast<__int128>(target_n) * d;
  __int128 den = d * target_d;
  // The target's denominator may be negative. The sign has to leave den, because nearer()
  // multiplies by it and a negative factor would turn the comparison round.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return {num < 0 ? -num : num, den};
}

// Compares a.num/a.den with b.num/b.den without dividing: {30, 1001} against {5, 1} becomes 30*1 <
// 5*1001, so 30000/1001 is nearer to 30 than 25 is. Equal distances give false, which keeps the
// first item.
bool nearer(const Distance &a, const Distance &b) {
  // Numerators are below 2^63 and denominators below 2^62, so the products fit.
  return a.num * b.den < b.num * a.den;
}

}  // namespace

// Writes to the structure, so its owner's reference count must not be above 1. A target of 46000
// with the list 8000, 44100, 48000 gives distances 38000, 1900 and 2000 and picks 44100.
gboolean pmf_structure_fixate_field_nearest_int(PmfStructure *structure, const char *field_name,
                                                int target) {
  const GValue *value = unfixed_field(structure, field_name);
  if (!value)
    return FALSE;
  gint result;
  if (PMF_VALUE_HOLDS_INT_RANGE(value)) {
    // A target inside the range is taken as it is, one outside moves to the closer end: with 16 to
    // 4096, 5000 becomes 4096.
    result = CLAMP(target, pmf_value_get_int_range_min(value), pmf_value_get_int_range_max(value));
  } else if (PMF_VALUE_HOLDS_LIST(value)) {
    // Widened to 64 bits because the difference of two ints may not fit an int, as with a large
    // negative item and a positive target.
    auto distance = [target](const GValue *item) {
      return std::abs(static_cast<gint64>(g_value_get_int(item)) - target);
    };
    const GValue *best = nearest_item(value, G_TYPE_INT, [&](const GValue *a, const GValue *b) {
      return distance(a) < distance(b);
    });
    if (!best)
      return FALSE;
    result = g_value_get_int(best);
  } else {
    return FALSE;
  }
  // |value| and |best| point into the field that this call replaces, so the number was copied into
  // |result| first and neither pointer may be used afterwards.
  pmf_structure_set(structure, field_name, G_TYPE_INT, result, NULL);
  return TRUE;
}

gboolean pmf_structure_fixate_field_nearest_double(PmfStructure *structure, const char *field_name,
                                                   double target) {
  const GValue *value = unfixed_field(structure, field_name);
  if (!value)
    return FALSE;
  gdouble result;
  if (PMF_VALUE_HOLDS_DOUBLE_RANGE(value)) {
    result =
        CLAMP(target, pmf_value_get_double_range_min(value), pmf_value_get_double_range_max(value));
  } else if (PMF_VALUE_HOLDS_LIST(value)) {
    // Ranges and items of other numeric types do not take part, so a list holding only ints leaves
    // the field unchanged and returns FALSE.
    const GValue *best =
        nearest_item(value, G_TYPE_DOUBLE, [target](const GValue *a, const GValue *b) {
          return std::fabs(g_value_get_double(a) - target) <
                 std::fabs(g_value_get_double(b) - target);
        });
    if (!best)
      return FALSE;
    result = g_value_get_double(best);
  } else {
    return FALSE;
  }
  pmf_structure_set(structure, field_name, G_TYPE_DOUBLE, result, NULL);
  return TRUE;
}

gboolean pmf_structure_fixate_field_nearest_fraction(PmfStructure *structure,
                                                     const char *field_name,
                                                     const gint target_numerator,
                                                     const gint target_denominator) {
  // A zero denominator would make every distance denominator zero, and nearer() could then no
  // longer rank the items.
  g_return_val_if_fail(target_denominator != 0, FALSE);
  const GValue *value = unfixed_field(structure, field_name);
  if (!value)
    return FALSE;
  // Initialised only after the early return above, so that every path that reaches this point also
  // reaches the g_value_unset at the end.
  GValue target = G_VALUE_INIT;
  g_value_init(&target, PMF_TYPE_FRACTION);
  pmf_value_set_fraction(&target, target_numerator, target_denominator);
  const GValue *chosen = nullptr;
  if (PMF_VALUE_HOLDS_FRACTION_RANGE(value)) {
    const GValue *min = pmf_value_get_fraction_range_min(value);
    const GValue *max = pmf_value_get_fraction_range_max(value);
    // With the range 0/1 to 30/1, a target of 60/1 selects max and 25/1 selects the target itself.
    // |chosen| only borrows its value, from the field or from |target|.
    if (pmf_value_compare(&target, min) == PMF_VALUE_LESS_THAN)
      chosen = min;
    else if (pmf_value_compare(&target, max) == PMF_VALUE_GREATER_THAN)
      chosen = max;
    else
      chosen = &target;
  } else if (PMF_VALUE_HOLDS_LIST(value)) {
    // Distances are computed from the caller's integers rather than from |target|, which serves
    // the range case alone.
    chosen = nearest_item(value, PMF_TYPE_FRACTION, [&](const GValue *a, const GValue *b) {
      return nearer(fraction_distance(a, target_numerator, target_denominator),
                    fraction_distance(b, target_numerator, target_denominator));
    });
  }
  if (chosen) {
    // |chosen| may live inside the field that is about to be replaced.
    GValue result = G_VALUE_INIT;
    pmf_value_init_and_copy(&result, chosen);
    pmf_structure_take_value(structure, field_name, &result);
  }
  // Has to follow the copy, since |chosen| may be &target. |result| needs no unset because its
  // contents were handed over. From here |chosen| may point at released data and is only tested
  // for NULL.
  g_value_unset(&target);
  return chosen != nullptr;
}

gboolean pmf_structure_fixate_field_boolean(PmfStructure *structure, const char *field_name,
                                            gboolean target) {
  const GValue *value = unfixed_field(structure, field_name);
  if (!value || !PMF_VALUE_HOLDS_LIST(value))
    return FALSE;
  // An item wins whenever it equals the target, whatever the current best is; the negations make
  // any non-zero gboolean count as TRUE. If no item matches, the first boolean stays: a list of
  // only FALSE with target TRUE still fixates, to FALSE.
  const GValue *best = nearest_item(
      value, G_TYPE_BOOLEAN,
      [target](const GValue *a, const GValue *) { return !g_value_get_boolean(a) == !target; });
  if (!best)
    return FALSE;
  const gboolean result = g_value_get_boolean(best);
  pmf_structure_set(structure, field_name, G_TYPE_BOOLEAN, result, NULL);
  return TRUE;
}
