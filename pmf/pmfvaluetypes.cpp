// The value types of the framework as GLib fundamental types: how they store, copy, collect
// from varargs and convert, and their setters and getters.

#include "pmf/pmfvalue.h"

#include "pmf/pmffraction.h"
#include "pmf/pmffraction_private.h"
#include "pmf/pmfvalue_private.h"

#include <gobject/gvaluecollector.h>

#include <cstring>

namespace {

// --- storage helpers ----------------------------------------------------------------------

void value_init_zero(GValue *value) {
  value->data[0].v_int64 = 0;
  value->data[1].v_int64 = 0;
}

void value_copy_data(const GValue *src, GValue *dest) {
  dest->data[0] = src->data[0];
  dest->data[1] = src->data[1];
}

gchar *collect_two_ints(GValue *value, guint, GTypeCValue *collect, guint) {
  value->data[0].v_int = collect[0].v_int;
  value->data[1].v_int = collect[1].v_int;
  return nullptr;
}

gchar *lcopy_two_ints(const GValue *value, guint, GTypeCValue *collect, guint) {
  gint *first = static_cast<gint *>(collect[0].v_pointer);
  gint *second = static_cast<gint *>(collect[1].v_pointer);
  if (!first || !second)
    return g_strdup_printf("value location for `%s' passed as NULL", G_VALUE_TYPE_NAME(value));
  *first = value->data[0].v_int;
  *second = value->data[1].v_int;
  return nullptr;
}

// --- fourcc -------------------------------------------------------------------------------

gchar *fourcc_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  value->data[0].v_int = collect[0].v_int;
  return nullptr;
}

gchar *fourcc_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  guint32 *out = static_cast<guint32 *>(collect[0].v_pointer);
  if (!out)
    return g_strdup_printf("value location for `%s' passed as NULL", G_VALUE_TYPE_NAME(value));
  *out = static_cast<guint32>(value->data[0].v_int);
  return nullptr;
}

const GTypeValueTable kFourccTable = {
    value_init_zero, nullptr, value_copy_data, nullptr, "i", fourcc_collect, "p", fourcc_lcopy,
};

// --- int range and double range: the two ends in data[0] and data[1] ------------------------

gchar *int_range_collect(GValue *value, guint n, GTypeCValue *collect, guint flags) {
  if (collect[0].v_int >= collect[1].v_int)
    return g_strdup_printf("range start %d is not below its end %d", collect[0].v_int,
                           collect[1].v_int);
  return collect_two_ints(value, n, collect, flags);
}

const GTypeValueTable kIntRangeTable = {
    value_init_zero, nullptr,        value_copy_data, nullptr,
    "ii",            int_range_collect, "pp",         lcopy_two_ints,
};

gchar *double_range_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  if (!(collect[0].v_double < collect[1].v_double))
    return g_strdup_printf("range start %g is not below its end %g", collect[0].v_double,
                           collect[1].v_double);
  value->data[0].v_double = collect[0].v_double;
  value->data[1].v_double = collect[1].v_double;
  return nullptr;
}

gchar *double_range_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  gdouble *first = static_cast<gdouble *>(collect[0].v_pointer);
  gdouble *second = static_cast<gdouble *>(collect[1].v_pointer);
  if (!first || !second)
    return g_strdup_printf("value location for `%s' passed as NULL", G_VALUE_TYPE_NAME(value));
  *first = value->data[0].v_double;
  *second = value->data[1].v_double;
  return nullptr;
}

const GTypeValueTable kDoubleRangeTable = {
    value_init_zero, nullptr,              value_copy_data, nullptr,
    "dd",            double_range_collect, "pp",            double_range_lcopy,
};

// --- int64 range: a gint64[2] in data[0] -----------------------------------------------------

gint64 *int64_ends(const GValue *value) {
  return static_cast<gint64 *>(value->data[0].v_pointer);
}

void int64_range_init(GValue *value) {
  value->data[0].v_pointer = g_new0(gint64, 2);
}

void int64_range_free(GValue *value) {
  g_free(value->data[0].v_pointer);
}

void int64_range_copy(const GValue *src, GValue *dest) {
  dest->data[0].v_pointer = g_memdup2(src->data[0].v_pointer, 2 * sizeof(gint64));
}

// Collecting functions get zeroed storage (no init): they set it up first so that the value
// can be unset even when they report an error.

gchar *int64_range_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  int64_range_init(value);
  if (collect[0].v_int64 >= collect[1].v_int64)
    return g_strdup("range start is not below its end");
  int64_ends(value)[0] = collect[0].v_int64;
  int64_ends(value)[1] = collect[1].v_int64;
  return nullptr;
}

gchar *int64_range_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  gint64 *first = static_cast<gint64 *>(collect[0].v_pointer);
  gint64 *second = static_cast<gint64 *>(collect[1].v_pointer);
  if (!first || !second)
    return g_strdup_printf("value location for `%s' passed as NULL", G_VALUE_TYPE_NAME(value));
  *first = int64_ends(value)[0];
  *second = int64_ends(value)[1];
  return nullptr;
}

const GTypeValueTable kInt64RangeTable = {
    int64_range_init, int64_range_free,    int64_range_copy, nullptr,
    "qq",             int64_range_collect, "pp",             int64_range_lcopy,
};

// --- fraction: numerator in data[0], denominator in data[1], kept reduced --------------------

void fraction_init(GValue *value) {
  value->data[0].v_int = 0;
  value->data[1].v_int = 1;
}

bool store_fraction(GValue *value, gint numerator, gint denominator) {
  gint n, d;
  if (!pmf::detail::reduce_fraction(numerator, denominator, &n, &d))
    return false;
  value->data[0].v_int = n;
  value->data[1].v_int = d;
  return true;
}

gchar *fraction_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  fraction_init(value);
  if (!store_fraction(value, collect[0].v_int, collect[1].v_int))
    return g_strdup_printf("%d/%d is not a valid fraction", collect[0].v_int, collect[1].v_int);
  return nullptr;
}

const GTypeValueTable kFractionTable = {
    fraction_init, nullptr, value_copy_data, nullptr, "ii", fraction_collect, "pp", lcopy_two_ints,
};

// --- fraction range: two fraction GValues in data[0] -----------------------------------------

GValue *fraction_ends(const GValue *value) {
  return static_cast<GValue *>(value->data[0].v_pointer);
}

void fraction_range_init(GValue *value) {
  GValue *ends = g_new0(GValue, 2);
  g_value_init(&ends[0], PMF_TYPE_FRACTION);
  g_value_init(&ends[1], PMF_TYPE_FRACTION);
  value->data[0].v_pointer = ends;
}

void fraction_range_free(GValue *value) {
  GValue *ends = fraction_ends(value);
  if (!ends)
    return;
  g_value_unset(&ends[0]);
  g_value_unset(&ends[1]);
  g_free(ends);
}

void fraction_range_copy(const GValue *src, GValue *dest) {
  fraction_range_init(dest);
  g_value_copy(&fraction_ends(src)[0], &fraction_ends(dest)[0]);
  g_value_copy(&fraction_ends(src)[1], &fraction_ends(dest)[1]);
}

gchar *fraction_range_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  fraction_range_init(value);
  if (collect[1].v_int == 0 || collect[3].v_int == 0 ||
      pmf_util_fraction_compare(collect[0].v_int, collect[1].v_int, collect[2].v_int,
                                collect[3].v_int) >= 0)
    return g_strdup("not a valid fraction range");
  store_fraction(&fraction_ends(value)[0], collect[0].v_int, collect[1].v_int);
  store_fraction(&fraction_ends(value)[1], collect[2].v_int, collect[3].v_int);
  return nullptr;
}

gchar *fraction_range_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  for (guint i = 0; i < 4; ++i) {
    if (!collect[i].v_pointer)
      return g_strdup_printf("value location for `%s' passed as NULL",
                             G_VALUE_TYPE_NAME(value));
  }
  for (guint i = 0; i < 4; ++i)
    *static_cast<gint *>(collect[i].v_pointer) = fraction_ends(value)[i / 2].data[i % 2].v_int;
  return nullptr;
}

const GTypeValueTable kFractionRangeTable = {
    fraction_range_init, fraction_range_free,    fraction_range_copy, nullptr,
    "iiii",              fraction_range_collect, "pppp",              fraction_range_lcopy,
};

// --- list and array: a GArray of GValues in data[0] ------------------------------------------

GArray *items_of(const GValue *value) {
  return static_cast<GArray *>(value->data[0].v_pointer);
}

void clear_item(gpointer item) {
  g_value_unset(static_cast<GValue *>(item));
}

GArray *new_items(guint reserve) {
  GArray *items = g_array_sized_new(FALSE, TRUE, sizeof(GValue), reserve);
  g_array_set_clear_func(items, clear_item);
  return items;
}

void items_init(GValue *value) {
  value->data[0].v_pointer = new_items(0);
}

void items_free(GValue *value) {
  if (items_of(value))
    g_array_unref(items_of(value));
}

void append_copy(GArray *items, const GValue *item) {
  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, item);
  g_array_append_val(items, copy);
}

void items_copy(const GValue *src, GValue *dest) {
  GArray *from = items_of(src);
  GArray *to = new_items(from->len);
  for (guint i = 0; i < from->len; ++i)
    append_copy(to, &g_array_index(from, GValue, i));
  dest->data[0].v_pointer = to;
}

gpointer items_peek(const GValue *value) {
  return value->data[0].v_pointer;
}

// Through varargs a list or array is given as a GValue of the same type (copied), or NULL
// for an empty one.
gchar *items_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  const GValue *from = static_cast<const GValue *>(collect[0].v_pointer);
  if (from && G_VALUE_TYPE(from) == G_VALUE_TYPE(value)) {
    items_copy(from, value);
    return nullptr;
  }
  items_init(value);
  if (!from)
    return nullptr;
  return g_strdup_printf("a `%s' value must be given as a GValue of that type",
                         G_VALUE_TYPE_NAME(value));
}

gchar *items_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  GValue *out = static_cast<GValue *>(collect[0].v_pointer);
  if (!out)
    return g_strdup_printf("value location for `%s' passed as NULL", G_VALUE_TYPE_NAME(value));
  pmf_value_init_and_copy(out, value);
  return nullptr;
}

const GTypeValueTable kItemsTable = {
    items_init, items_free, items_copy, items_peek, "p", items_collect, "p", items_lcopy,
};

// --- type registration ----------------------------------------------------------------------

GType register_fundamental(const gchar *name, const GTypeValueTable *table) {
  GTypeInfo info = {};
  info.value_table = table;
  const GTypeFundamentalInfo fundamental = {static_cast<GTypeFundamentalFlags>(0)};
  return g_type_register_fundamental(g_type_fundamental_next(), name, &info, &fundamental,
                                     static_cast<GTypeFlags>(0));
}

void transform_to_string(const GValue *src, GValue *dest) {
  dest->data[0].v_pointer = pmf_value_serialize(src);
}

void transform_fraction_to_double(const GValue *src, GValue *dest) {
  dest->data[0].v_double =
      static_cast<gdouble>(src->data[0].v_int) / static_cast<gdouble>(src->data[1].v_int);
}

void transform_fraction_to_float(const GValue *src, GValue *dest) {
  dest->data[0].v_float =
      static_cast<gfloat>(src->data[0].v_int) / static_cast<gfloat>(src->data[1].v_int);
}

void transform_double_to_fraction(const GValue *src, GValue *dest) {
  gint n, d;
  pmf_util_double_to_fraction(src->data[0].v_double, &n, &d);
  store_fraction(dest, n, d);
}

void transform_float_to_fraction(const GValue *src, GValue *dest) {
  gint n, d;
  pmf_util_double_to_fraction(src->data[0].v_float, &n, &d);
  store_fraction(dest, n, d);
}

// Registers the type on first use, with its conversion to a string.
#define PMF_DEFINE_VALUE_TYPE(func, name, table)                              \
  GType func(void) {                                                        \
    static gsize type_id = 0;                                               \
    if (g_once_init_enter(&type_id)) {                                      \
      GType type = register_fundamental(name, table);                       \
      g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string); \
      g_once_init_leave(&type_id, type);                                    \
    }                                                                       \
    return type_id;                                                         \
  }

}  // namespace

PMF_DEFINE_VALUE_TYPE(pmf_fourcc_get_type, "PmfFourcc", &kFourccTable)
PMF_DEFINE_VALUE_TYPE(pmf_int_range_get_type, "PmfIntRange", &kIntRangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_int64_range_get_type, "PmfInt64Range", &kInt64RangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_double_range_get_type, "PmfDoubleRange", &kDoubleRangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_fraction_range_get_type, "PmfFractionRange", &kFractionRangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_value_list_get_type, "PmfValueList", &kItemsTable)
PMF_DEFINE_VALUE_TYPE(pmf_value_array_get_type, "PmfValueArray", &kItemsTable)

GType pmf_fraction_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    GType type = register_fundamental("PmfFraction", &kFractionTable);
    g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string);
    g_value_register_transform_func(type, G_TYPE_DOUBLE, transform_fraction_to_double);
    g_value_register_transform_func(type, G_TYPE_FLOAT, transform_fraction_to_float);
    g_value_register_transform_func(G_TYPE_DOUBLE, type, transform_double_to_fraction);
    g_value_register_transform_func(G_TYPE_FLOAT, type, transform_float_to_fraction);
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

namespace {

gpointer date_copy(gpointer date) {
  return g_date_copy(static_cast<const GDate *>(date));
}

void date_free(gpointer date) {
  g_date_free(static_cast<GDate *>(date));
}

gpointer date_time_ref(gpointer date_time) {
  return g_date_time_ref(static_cast<GDateTime *>(date_time));
}

void date_time_unref(gpointer date_time) {
  g_date_time_unref(static_cast<GDateTime *>(date_time));
}

GType register_boxed(const gchar *name, GBoxedCopyFunc copy, GBoxedFreeFunc free) {
  GType type = g_boxed_type_register_static(name, copy, free);
  g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string);
  return type;
}

}  // namespace

GType pmf_date_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, register_boxed("PmfDate", date_copy, date_free));
  return type_id;
}

GType pmf_date_time_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, register_boxed("PmfDateTime", date_time_ref, date_time_unref));
  return type_id;
}

// --- setters and getters ----------------------------------------------------------------------

void pmf_value_set_fourcc(GValue *value, guint32 fourcc) {
  g_return_if_fail(PMF_VALUE_HOLDS_FOURCC(value));
  value->data[0].v_int = static_cast<gint>(fourcc);
}

guint32 pmf_value_get_fourcc(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FOURCC(value), 0);
  return static_cast<guint32>(value->data[0].v_int);
}

void pmf_value_set_int_range(GValue *value, gint start, gint end) {
  g_return_if_fail(PMF_VALUE_HOLDS_INT_RANGE(value));
  g_return_if_fail(start < end);
  value->data[0].v_int = start;
  value->data[1].v_int = end;
}

gint pmf_value_get_int_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT_RANGE(value), 0);
  return value->data[0].v_int;
}

gint pmf_value_get_int_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT_RANGE(value), 0);
  return value->data[1].v_int;
}

void pmf_value_set_int64_range(GValue *value, gint64 start, gint64 end) {
  g_return_if_fail(PMF_VALUE_HOLDS_INT64_RANGE(value));
  g_return_if_fail(start < end);
  int64_ends(value)[0] = start;
  int64_ends(value)[1] = end;
}

gint64 pmf_value_get_int64_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT64_RANGE(value), 0);
  return int64_ends(value)[0];
}

gint64 pmf_value_get_int64_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT64_RANGE(value), 0);
  return int64_ends(value)[1];
}

void pmf_value_set_double_range(GValue *value, gdouble start, gdouble end) {
  g_return_if_fail(PMF_VALUE_HOLDS_DOUBLE_RANGE(value));
  g_return_if_fail(start < end);
  value->data[0].v_double = start;
  value->data[1].v_double = end;
}

gdouble pmf_value_get_double_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_DOUBLE_RANGE(value), 0);
  return value->data[0].v_double;
}

gdouble pmf_value_get_double_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_DOUBLE_RANGE(value), 0);
  return value->data[1].v_double;
}

void pmf_value_set_fraction(GValue *value, gint numerator, gint denominator) {
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION(value));
  g_return_if_fail(denominator != 0);
  const bool stored = store_fraction(value, numerator, denominator);
  g_return_if_fail(stored);
}

gint pmf_value_get_fraction_numerator(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(value), 0);
  return value->data[0].v_int;
}

gint pmf_value_get_fraction_denominator(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(value), 1);
  return value->data[1].v_int;
}

gboolean pmf_value_fraction_multiply(GValue *product, const GValue *factor1,
                                     const GValue *factor2) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(product), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(factor1), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(factor2), FALSE);
  gint n, d;
  if (!pmf_util_fraction_multiply(factor1->data[0].v_int, factor1->data[1].v_int,
                                  factor2->data[0].v_int, factor2->data[1].v_int, &n, &d))
    return FALSE;
  return store_fraction(product, n, d);
}

gboolean pmf_value_fraction_subtract(GValue *dest, const GValue *minuend,
                                     const GValue *subtrahend) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(dest), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(minuend), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(subtrahend), FALSE);
  gint n, d;
  // The negation of G_MININT does not fit; the sum is computed exactly instead.
  const __int128 num =
      static_cast<__int128>(minuend->data[0].v_int) * subtrahend->data[1].v_int -
      static_cast<__int128>(subtrahend->data[0].v_int) * minuend->data[1].v_int;
  const __int128 den = static_cast<__int128>(minuend->data[1].v_int) * subtrahend->data[1].v_int;
  if (!pmf::detail::reduce_fraction(num, den, &n, &d))
    return FALSE;
  return store_fraction(dest, n, d);
}

void pmf_value_set_fraction_range(GValue *value, const GValue *start, const GValue *end) {
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value));
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION(start));
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION(end));
  g_return_if_fail(pmf_value_compare(start, end) == PMF_VALUE_LESS_THAN);
  g_value_copy(start, &fraction_ends(value)[0]);
  g_value_copy(end, &fraction_ends(value)[1]);
}

void pmf_value_set_fraction_range_full(GValue *value, gint numerator_start,
                                       gint denominator_start, gint numerator_end,
                                       gint denominator_end) {
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value));
  g_return_if_fail(denominator_start != 0);
  g_return_if_fail(denominator_end != 0);
  GValue start = G_VALUE_INIT, end = G_VALUE_INIT;
  g_value_init(&start, PMF_TYPE_FRACTION);
  g_value_init(&end, PMF_TYPE_FRACTION);
  pmf_value_set_fraction(&start, numerator_start, denominator_start);
  pmf_value_set_fraction(&end, numerator_end, denominator_end);
  pmf_value_set_fraction_range(value, &start, &end);
  g_value_unset(&start);
  g_value_unset(&end);
}

const GValue *pmf_value_get_fraction_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value), nullptr);
  return &fraction_ends(value)[0];
}

const GValue *pmf_value_get_fraction_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value), nullptr);
  return &fraction_ends(value)[1];
}

// --- lists and arrays ---------------------------------------------------------------------------

namespace {

void items_insert(GValue *value, const GValue *item, bool at_end) {
  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, item);
  if (at_end)
    g_array_append_val(items_of(value), copy);
  else
    g_array_prepend_val(items_of(value), copy);
}

}  // namespace

void pmf_value_list_append_value(GValue *value, const GValue *append_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_LIST(value));
  g_return_if_fail(G_IS_VALUE(append_value));
  items_insert(value, append_value, true);
}

void pmf_value_list_prepend_value(GValue *value, const GValue *prepend_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_LIST(value));
  g_return_if_fail(G_IS_VALUE(prepend_value));
  items_insert(value, prepend_value, false);
}

void pmf_value_list_concat(GValue *dest, const GValue *value1, const GValue *value2) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(G_VALUE_TYPE(dest) == 0);
  g_return_if_fail(G_IS_VALUE(value1));
  g_return_if_fail(G_IS_VALUE(value2));
  g_value_init(dest, PMF_TYPE_LIST);
  for (const GValue *part : {value1, value2}) {
    if (PMF_VALUE_HOLDS_LIST(part)) {
      for (guint i = 0; i < items_of(part)->len; ++i)
        append_copy(items_of(dest), &g_array_index(items_of(part), GValue, i));
    } else {
      append_copy(items_of(dest), part);
    }
  }
}

guint pmf_value_list_get_size(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_LIST(value), 0);
  return items_of(value)->len;
}

const GValue *pmf_value_list_get_value(const GValue *value, guint index) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_LIST(value), nullptr);
  g_return_val_if_fail(index < items_of(value)->len, nullptr);
  return &g_array_index(items_of(value), GValue, index);
}

void pmf_value_array_append_value(GValue *value, const GValue *append_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_ARRAY(value));
  g_return_if_fail(G_IS_VALUE(append_value));
  items_insert(value, append_value, true);
}

void pmf_value_array_prepend_value(GValue *value, const GValue *prepend_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_ARRAY(value));
  g_return_if_fail(G_IS_VALUE(prepend_value));
  items_insert(value, prepend_value, false);
}

guint pmf_value_array_get_size(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_ARRAY(value), 0);
  return items_of(value)->len;
}

const GValue *pmf_value_array_get_value(const GValue *value, guint index) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_ARRAY(value), nullptr);
  g_return_val_if_fail(index < items_of(value)->len, nullptr);
  return &g_array_index(items_of(value), GValue, index);
}

// --- dates and structures ------------------------------------------------------------------------

void pmf_value_set_date(GValue *value, const GDate *date) {
  g_return_if_fail(PMF_VALUE_HOLDS_DATE(value));
  g_return_if_fail(date == nullptr || g_date_valid(date));
  g_value_set_boxed(value, date);
}

const GDate *pmf_value_get_date(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_DATE(value), nullptr);
  return static_cast<const GDate *>(g_value_get_boxed(value));
}

void pmf_value_set_structure(GValue *value, const PmfStructure *structure) {
  g_return_if_fail(PMF_VALUE_HOLDS_STRUCTURE(value));
  g_value_set_boxed(value, structure);
}

const PmfStructure *pmf_value_get_structure(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_STRUCTURE(value), nullptr);
  return static_cast<const PmfStructure *>(g_value_get_boxed(value));
}

void pmf_value_init_and_copy(GValue *dest, const GValue *src) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(G_IS_VALUE(src));
  g_value_init(dest, G_VALUE_TYPE(src));
  g_value_copy(src, dest);
}

namespace pmf::detail {

GArray *value_items(const GValue *value) {
  return items_of(value);
}

bool set_fraction_checked(GValue *value, gint numerator, gint denominator) {
  return store_fraction(value, numerator, denominator);
}

}  // namespace pmf::detail
