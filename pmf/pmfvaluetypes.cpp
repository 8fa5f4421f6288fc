// The value types of the framework as GLib fundamental types: how they store, copy, collect
// from varargs and convert.

#include <pmf/pmfvalue.h>

#include <pmf/pmffraction.h>
#include <pmf/pmffraction_private.h>
#include <pmf/pmfvalue_private.h>

#include <gobject/gvaluecollector.h>

#include <array>
#include <cstring>

namespace {

// --- storage helpers ----------------------------------------------------------------------

void value_init_zero(GValue *value) {
  value->data[0].v_int64 = 0;
  value->data[1].v_int64 = 0;
}

// Fits types whose two data slots hold plain numbers. The types that keep a pointer in data[0]
// have copy functions of their own, because a bitwise copy would leave two values freeing the same
// storage.
void value_copy_data(const GValue *src, GValue *dest) {
  dest->data[0] = src->data[0];
  dest->data[1] = src->data[1];
}

// Makes no check of its own: int_range_collect tests the order of the ends before coming here. The
// null return is GObject's sign of success, while a returned string is an error message that the
// collecting caller frees.
gchar *collect_two_ints(GValue *value, guint, GTypeCValue *collect, guint) {
  value->data[0].v_int = collect[0].v_int;
  value->data[1].v_int = collect[1].v_int;
  return nullptr;
}

// The message is newly allocated and passes to whoever called the lcopy function that returns it.
gchar *null_location(const GValue *value) {
  return g_strdup_printf("value location for `%s' passed as NULL", G_VALUE_TYPE_NAME(value));
}

// Copies the two ends of a value, read by |Read|, to the two locations given.
template <typename T, T (*Read)(const GValue *value, int end)>
gchar *lcopy_ends(const GValue *value, guint, GTypeCValue *collect, guint) {
  T *first = static_cast<T *>(collect[0].v_pointer);
  T *second = static_cast<T *>(collect[1].v_pointer);
  // Both locations are tested before either is written, so a failing call leaves the caller's
  // variables as they were.
  if (!first || !second)
    return null_location(value);
  *first = Read(value, 0);
  *second = Read(value, 1);
  return nullptr;
}

// The end is 0 for the start and 1 for the end of the range, used directly as the index into data.
gint read_int_end(const GValue *value, int end) {
  return value->data[end].v_int;
}

gdouble read_double_end(const GValue *value, int end) {
  return value->data[end].v_double;
}

// Shared by the int range and the fraction, since both keep two ints in data[0] and data[1].
constexpr auto lcopy_two_ints = lcopy_ends<gint, read_int_end>;

// --- fourcc -------------------------------------------------------------------------------

gchar *fourcc_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  // The unsigned code travels as an int because it is collected with "i". fourcc_lcopy casts it
  // back, so a code with its top bit set survives: 0xFFFFFFFF is stored as -1 and read out as
  // 0xFFFFFFFF again.
  value->data[0].v_int = collect[0].v_int;
  return nullptr;
}

gchar *fourcc_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  guint32 *out = static_cast<guint32 *>(collect[0].v_pointer);
  if (!out)
    return null_location(value);
  *out = static_cast<guint32>(value->data[0].v_int);
  return nullptr;
}

// The entries are init, free, copy and peek, then the format and function for collecting and those
// for copying out. A null free means the value owns no memory, and a null peek means there is no
// pointer to look at.
const GTypeValueTable kFourccTable = {
    value_init_zero, nullptr, value_copy_data, nullptr, "i", fourcc_collect, "p", fourcc_lcopy,
};

// --- int range and double range: the two ends in data[0] and data[1] ------------------------

gchar *int_range_collect(GValue *value, guint n, GTypeCValue *collect, guint flags) {
  // The start must lie strictly below the end: 1 and 2 are accepted, 5 and 5 are refused. The test
  // comes before anything is stored, and the storage needs no cleaning up after an error because
  // ints own nothing.
  if (collect[0].v_int >= collect[1].v_int)
    return g_strdup_printf("range start %d is not below its end %d", collect[0].v_int,
                           collect[1].v_int);
  return collect_two_ints(value, n, collect, flags);
}

const GTypeValueTable kIntRangeTable = {
    value_init_zero,   nullptr, value_copy_data, nullptr, "ii",
    int_range_collect, "pp",    lcopy_two_ints,
};

gchar *double_range_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  // Written as a negated "below" so that a NaN at either end is refused too; a plain ">=" test is
  // false for NaN and would let it through.
  if (!(collect[0].v_double < collect[1].v_double))
    return g_strdup_printf("range start %g is not below its end %g", collect[0].v_double,
                           collect[1].v_double);
  value->data[0].v_double = collect[0].v_double;
  value->data[1].v_double = collect[1].v_double;
  return nullptr;
}

const GTypeValueTable kDoubleRangeTable = {
    value_init_zero,
    nullptr,
    value_copy_data,
    nullptr,
    "dd",
    double_range_collect,
    "pp",
    lcopy_ends<gdouble, read_double_end>,
};

// --- int64 range: a gint64[2] in data[0] -----------------------------------------------------

gint64 *int64_ends(const GValue *value) {
  // The two ends stay owned by the value: index 0 is the start, index 1 the end. The pointer is
  // good until the value is unset, and is null in storage that was zeroed but not initialised.
  return static_cast<gint64 *>(value->data[0].v_pointer);
}

void int64_range_init(GValue *value) {
  // A fresh value holds 0 and 0, a pair that int64_range_collect itself would refuse, so an
  // initialised value is not yet a usable range.
  value->data[0].v_pointer = g_new0(gint64, 2);
}

void int64_range_free(GValue *value) {
  // g_free accepts null, so this also works on zeroed storage.
  g_free(value->data[0].v_pointer);
}

void int64_range_copy(const GValue *src, GValue *dest) {
  // Each value gets its own pair, as int64_range_free releases it once per value.
  dest->data[0].v_pointer = g_memdup2(src->data[0].v_pointer, 2 * sizeof(gint64));
}

// Collecting functions get zeroed storage (no init): they set it up first so that the value
// can be unset even when they report an error.

gchar *int64_range_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  int64_range_init(value);
  // A refused pair leaves the value at 0 and 0, not half written.
  if (collect[0].v_int64 >= collect[1].v_int64)
    return g_strdup("range start is not below its end");
  int64_ends(value)[0] = collect[0].v_int64;
  int64_ends(value)[1] = collect[1].v_int64;
  return nullptr;
}

gint64 read_int64_end(const GValue *value, int end) {
  return int64_ends(value)[end];
}

// "q" takes a 64-bit argument from the varargs, so callers must pass gint64 values; a plain int
// literal has the wrong width there.
const GTypeValueTable kInt64RangeTable = {
    int64_range_init,
    int64_range_free,
    int64_range_copy,
    nullptr,
    "qq",
    int64_range_collect,
    "pp",
    lcopy_ends<gint64, read_int64_end>,
};

// --- fraction: numerator in data[0], denominator in data[1], kept reduced --------------------

void fraction_init(GValue *value) {
  // Starts at 0/1 and not at zeroed storage, so the denominator is not zero and the conversions to
  // double and float can divide by it.
  value->data[0].v_int = 0;
  value->data[1].v_int = 1;
}

// Collecting, the conversions and set_fraction_checked all write fractions through here, which is
// what keeps the stored pair in the form reduce_fraction gives. The value is touched only after
// the reduction succeeded: on false it keeps its earlier fraction, and n and d must not be read.
bool store_fraction(GValue *value, gint numerator, gint denominator) {
  gint n, d;
  if (!pmf::detail::reduce_fraction(numerator, denominator, &n, &d))
    return false;
  value->data[0].v_int = n;
  value->data[1].v_int = d;
  return true;
}

gchar *fraction_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  // Initialising first means a refused fraction leaves a well-formed 0/1 behind.
  fraction_init(value);
  if (!store_fraction(value, collect[0].v_int, collect[1].v_int))
    return g_strdup_printf("%d/%d is not a valid fraction", collect[0].v_int, collect[1].v_int);
  return nullptr;
}

// Both ints lie in the value itself, so the plain data copy is enough and there is nothing to
// free.
const GTypeValueTable kFractionTable = {
    fraction_init, nullptr, value_copy_data, nullptr, "ii", fraction_collect, "pp", lcopy_two_ints,
};

// --- fraction range: two fraction GValues in data[0] -----------------------------------------

GValue *fraction_ends(const GValue *value) {
  // Gives an array of two GValues, the start at 0 and the end at 1, still owned by the range. It
  // is null in zeroed storage that was not initialised.
  return static_cast<GValue *>(value->data[0].v_pointer);
}

void fraction_range_init(GValue *value) {
  // The memory has to be zeroed because g_value_init accepts only a zeroed GValue.
  GValue *ends = g_new0(GValue, 2);
  g_value_init(&ends[0], PMF_TYPE_FRACTION);
  g_value_init(&ends[1], PMF_TYPE_FRACTION);
  value->data[0].v_pointer = ends;
}

void fraction_range_free(GValue *value) {
  GValue *ends = fraction_ends(value);
  // Zeroed storage has no ends, and the calls below would reach through the null pointer.
  if (!ends)
    return;
  g_value_unset(&ends[0]);
  g_value_unset(&ends[1]);
  g_free(ends);
}

void fraction_range_copy(const GValue *src, GValue *dest) {
  // g_value_copy needs an initialised destination, so the two fraction values are made first and
  // then filled. Copying the pointer alone would have both ranges free the same ends.
  fraction_range_init(dest);
  g_value_copy(&fraction_ends(src)[0], &fraction_ends(dest)[0]);
  g_value_copy(&fraction_ends(src)[1], &fraction_ends(dest)[1]);
}

gchar *fraction_range_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  fraction_range_init(value);
  // The arguments are start numerator, start denominator, end numerator, end denominator. Zero
  // denominators are caught first, and the short circuit keeps them from reaching the comparison.
  // Equal ends are refused, as in the other ranges.
  if (collect[1].v_int == 0 || collect[3].v_int == 0 ||
      pmf_util_fraction_compare(collect[0].v_int, collect[1].v_int, collect[2].v_int,
                                collect[3].v_int) >= 0)
    return g_strdup("not a valid fraction range");
  store_fraction(&fraction_ends(value)[0], collect[0].v_int, collect[1].v_int);
  store_fraction(&fraction_ends(value)[1], collect[2].v_int, collect[3].v_int);
  return nullptr;
}

gchar *fraction_range_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  // All four locations are tested before the first write, so an error leaves none of them changed.
  for (guint i = 0; i < 4; ++i) {
    if (!collect[i].v_pointer)
      return null_location(value);
  }
  // i / 2 picks the end and i % 2 the part: 0 and 1 are the start's numerator and denominator, 2
  // and 3 those of the end. This is the order in which fraction_range_collect takes them.
  for (guint i = 0; i < 4; ++i)
    *static_cast<gint *>(collect[i].v_pointer) = fraction_ends(value)[i / 2].data[i % 2].v_int;
  return nullptr;
}

const GTypeValueTable kFractionRangeTable = {
    fraction_range_init,
    fraction_range_free,
    fraction_range_copy,
    nullptr,
    "iiii",
    fraction_range_collect,
    "pppp",
    fraction_range_lcopy,
};

// --- list and array: a GArray of GValues in data[0] ------------------------------------------

GArray *items_of(const GValue *value) {
  // The array belongs to the value. After items_init it is there even for an empty list; only
  // zeroed storage has null here.
  return static_cast<GArray *>(value->data[0].v_pointer);
}

void clear_item(gpointer item) {
  // GArray calls this for each element it drops, including when the array itself is freed. An item
  // that is a list in turn releases its own items the same way.
  g_value_unset(static_cast<GValue *>(item));
}

GArray *new_items(guint reserve) {
  // The reserve sets the capacity only; the length starts at 0. TRUE asks for zeroed elements.
  GArray *items = g_array_sized_new(FALSE, TRUE, sizeof(GValue), reserve);
  // Without the clear function, freeing the array would release the block of GValues but leak the
  // strings, boxed values and nested arrays they own.
  g_array_set_clear_func(items, clear_item);
  return items;
}

void items_init(GValue *value) {
  value->data[0].v_pointer = new_items(0);
}

void items_free(GValue *value) {
  // g_array_unref does not accept null, which zeroed storage would give it.
  if (items_of(value))
    g_array_unref(items_of(value));
}

void append_copy(GArray *items, const GValue *item) {
  // The copy is built on the stack and its bytes are then moved into the array, which becomes the
  // owner. It must not be unset here, since that would free what the array's element now points
  // to.
  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, item);
  g_array_append_val(items, copy);
}

void items_copy(const GValue *src, GValue *dest) {
  GArray *from = items_of(src);
  // Copies item by item, so that later changes to one list do not show in the other. Reserving the
  // full length spares the appends from growing the array.
  GArray *to = new_items(from->len);
  for (guint i = 0; i < from->len; ++i)
    append_copy(to, &g_array_index(from, GValue, i));
  dest->data[0].v_pointer = to;
}

// Hands out the GArray itself without taking a reference, so it is valid only while the value
// holds it.
gpointer items_peek(const GValue *value) {
  return value->data[0].v_pointer;
}

// Through varargs a list or array is given as a GValue of the same type (copied), or NULL
// for an empty one.
gchar *items_collect(GValue *value, guint, GTypeCValue *collect, guint) {
  const GValue *from = static_cast<const GValue *>(collect[0].v_pointer);
  // The types must be equal, not merely share a table: a list is refused where an array is wanted.
  // The value already carries its type when collecting starts.
  if (from && G_VALUE_TYPE(from) == G_VALUE_TYPE(value)) {
    items_copy(from, value);
    return nullptr;
  }
  // Both remaining cases need an array: NULL means an empty list, and after an error the value is
  // still left with an empty one.
  items_init(value);
  if (!from)
    return nullptr;
  return g_strdup_printf("a `%s' value must be given as a GValue of that type",
                         G_VALUE_TYPE_NAME(value));
}

gchar *items_lcopy(const GValue *value, guint, GTypeCValue *collect, guint) {
  GValue *out = static_cast<GValue *>(collect[0].v_pointer);
  if (!out)
    return null_location(value);
  // Mirrors the collecting side: the location is a GValue, not a pointer to a GArray.
  pmf_value_init_and_copy(out, value);
  return nullptr;
}

// Serves both the list and the array type. The functions that care which of the two they have ask
// the value for its type.
const GTypeValueTable kItemsTable = {
    items_init, items_free, items_copy, items_peek, "p", items_collect, "p", items_lcopy,
};

// --- type registration ----------------------------------------------------------------------

// Registered by hand: fundamental types with their own value tables, which GLib's type macros
// cannot declare.
GType register_fundamental(const gchar *name, const GTypeValueTable *table) {
  // The other fields stay zero because these types have no class and no instances, only a value
  // table.
  GTypeInfo info = {};
  info.value_table = table;
  const GTypeFundamentalInfo fundamental = {static_cast<GTypeFundamentalFlags>(0)};
  // The type number is the next free one at run time, so it depends on which get_type function is
  // called first and must not be stored or compared between runs.
  return g_type_register_fundamental(g_type_fundamental_next(), name, &info, &fundamental,
                                     static_cast<GTypeFlags>(0));
}

void transform_to_string(const GValue *src, GValue *dest) {
  // The new string goes straight into data[0] without another copy; the destination string value
  // owns it from then on.
  dest->data[0].v_pointer = pmf_value_serialize(src);
}

void transform_fraction_to_double(const GValue *src, GValue *dest) {
  // Both parts are cast before dividing, as an integer division would turn 1/2 into 0.
  dest->data[0].v_double =
      static_cast<gdouble>(src->data[0].v_int) / static_cast<gdouble>(src->data[1].v_int);
}

void transform_fraction_to_float(const GValue *src, GValue *dest) {
  // Each int is rounded to float before the division, so parts above 2^24 can lose their last
  // digits: 16777217 becomes 16777216.
  dest->data[0].v_float =
      static_cast<gfloat>(src->data[0].v_int) / static_cast<gfloat>(src->data[1].v_int);
}

void transform_double_to_fraction(const GValue *src, GValue *dest) {
  gint n, d;
  // The pair found goes through store_fraction and is not written directly, so that a converted
  // fraction follows the same rule as a collected one.
  pmf_util_double_to_fraction(src->data[0].v_double, &n, &d);
  store_fraction(dest, n, d);
}

void transform_float_to_fraction(const GValue *src, GValue *dest) {
  gint n, d;
  // The float widens to double exactly, so what is converted is the float's own value: 0.1f
  // arrives as about 0.10000000149, not as 0.1.
  pmf_util_double_to_fraction(src->data[0].v_float, &n, &d);
  store_fraction(dest, n, d);
}

// Registers the type on first use, with its conversion to a string.
#define PMF_DEFINE_VALUE_TYPE(func, name, table)                                 \
  GType func(void) {                                                             \
    static gsize type_id = 0;                                                    \
    if (g_once_init_enter(&type_id)) {                                           \
      GType type = register_fundamental(name, table);                            \
      g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string); \
      g_once_init_leave(&type_id, type);                                         \
    }                                                                            \
    return type_id;                                                              \
  }

}  // namespace

// Each of these lines defines one get_type function. g_once_init_enter lets one thread register
// while others wait, and the string conversion is added before g_once_init_leave publishes the
// type, so no thread sees a type that cannot be converted yet.
PMF_DEFINE_VALUE_TYPE(pmf_fourcc_get_type, "PmfFourcc", &kFourccTable)
PMF_DEFINE_VALUE_TYPE(pmf_int_range_get_type, "PmfIntRange", &kIntRangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_int64_range_get_type, "PmfInt64Range", &kInt64RangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_double_range_get_type, "PmfDoubleRange", &kDoubleRangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_fraction_range_get_type, "PmfFractionRange", &kFractionRangeTable)
PMF_DEFINE_VALUE_TYPE(pmf_value_list_get_type, "PmfValueList", &kItemsTable)
PMF_DEFINE_VALUE_TYPE(pmf_value_array_get_type, "PmfValueArray", &kItemsTable)

GType pmf_fraction_get_type(void) {
  static gsize type_id = 0;
  // Written out where the other types use the macro, because fractions also convert to and from
  // double and float. All conversions must be in place before g_once_init_leave lets other threads
  // have the type.
  if (g_once_init_enter(&type_id)) {
    GType type = register_fundamental("PmfFraction", &kFractionTable);
    g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string);
    g_value_register_transform_func(type, G_TYPE_DOUBLE, transform_fraction_to_double);
    g_value_register_transform_func(type, G_TYPE_FLOAT, transform_fraction_to_float);
    // The source type comes first, so these two lines add conversions that start from GLib's own
    // double and float.
    g_value_register_transform_func(G_TYPE_DOUBLE, type, transform_double_to_fraction);
    g_value_register_transform_func(G_TYPE_FLOAT, type, transform_float_to_fraction);
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

namespace {

// A GDate can be changed in place, so every copy has to be a separate date.
gpointer date_copy(gpointer date) {
  return g_date_copy(static_cast<const GDate *>(date));
}

void date_free(gpointer date) {
  g_date_free(static_cast<GDate *>(date));
}

// A GDateTime never changes after it is made, so a copy can share it by taking a reference.
gpointer date_time_ref(gpointer date_time) {
  return g_date_time_ref(static_cast<GDateTime *>(date_time));
}

void date_time_unref(gpointer date_time) {
  g_date_time_unref(static_cast<GDateTime *>(date_time));
}

// Boxed types get their value table from GLib, so only copy and free are given. The two must
// match: whatever copy returns is released by free.
GType register_boxed(const gchar *name, GBoxedCopyFunc copy, GBoxedFreeFunc free) {
  GType type = g_boxed_type_register_static(name, copy, free);
  g_value_register_transform_func(type, G_TYPE_STRING, transform_to_string);
  return type;
}

}  // namespace

GType pmf_date_get_type(void) {
  static gsize type_id = 0;
  // The argument is evaluated before g_once_init_leave runs, so the type and its string conversion
  // exist before the type is published.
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

namespace pmf::detail {

namespace {

struct RangeItem {
  GType range, item;
};

// The range types and the items they span.
std::array<RangeItem, 4> range_items() {
  // Built on each call because the PMF_TYPE names stand for functions that register their type on
  // first use, so the entries are no compile-time constants.
  return {{{PMF_TYPE_INT_RANGE, G_TYPE_INT},
           {PMF_TYPE_INT64_RANGE, G_TYPE_INT64},
           {PMF_TYPE_DOUBLE_RANGE, G_TYPE_DOUBLE},
           {PMF_TYPE_FRACTION_RANGE, PMF_TYPE_FRACTION}}};
}

}  // namespace

// Compares for the exact type. G_TYPE_INVALID is the answer for a type that is no range, so
// callers can use it as a test.
GType range_item_type(GType range) {
  for (const RangeItem &entry : range_items()) {
    if (entry.range == range)
      return entry.item;
  }
  return G_TYPE_INVALID;
}

// The reverse lookup of range_item_type: G_TYPE_INT gives the int range, while G_TYPE_FLOAT, which
// has no range here, gives G_TYPE_INVALID.
GType range_type_over(GType item) {
  for (const RangeItem &entry : range_items()) {
    if (entry.item == item)
      return entry.range;
  }
  return G_TYPE_INVALID;
}

// This and the next two functions open the storage helpers above to other files. They do not check
// the type: the caller must already know what the value holds, and the result stays owned by it.
GArray *value_items(const GValue *value) {
  return items_of(value);
}

gint64 *int64_range_ends(const GValue *value) {
  return int64_ends(value);
}

GValue *fraction_range_ends(const GValue *value) {
  return fraction_ends(value);
}

void append_value_copy(GArray *items, const GValue *item) {
  append_copy(items, item);
}

// On false the value is unchanged, as store_fraction writes only after a successful reduction.
bool set_fraction_checked(GValue *value, gint numerator, gint denominator) {
  return store_fraction(value, numerator, denominator);
}

// GValueArray is deprecated in GLib but is what element properties and a few structure
// fields hold, so its values are read and written here.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GType value_array_type() {
  return g_value_array_get_type();
}

// Gives one way to walk a list, an array or a GValueArray. The view borrows the items, so it must
// not be used after the value is changed or unset.
ItemsView items_view(const GValue *value) {
  if (PMF_VALUE_HOLDS_LIST(value) || PMF_VALUE_HOLDS_ARRAY(value)) {
    GArray *items = items_of(value);
    return {reinterpret_cast<const GValue *>(items->data), items->len};
  }
  if (G_VALUE_HOLDS(value, value_array_type())) {
    const auto *array = static_cast<const GValueArray *>(g_value_get_boxed(value));
    // A boxed value may hold null; it then falls through to the empty view, over which a loop does
    // nothing.
    if (array)
      return {array->values, array->n_values};
  }
  return {nullptr, 0};
}

void value_array_from_items(const GValue *array, GValue *dest) {
  const ItemsView items = items_view(array);
  // The size given here only reserves room, and each append stores a copy of its item. A value
  // that holds no items gives an empty array.
  GValueArray *copy = g_value_array_new(items.size);
  for (guint i = 0; i < items.size; ++i)
    g_value_array_append(copy, &items.values[i]);
  // The destination must come in zeroed, as g_value_init requires. g_value_take_boxed then hands
  // over the new array without copying it again.
  g_value_init(dest, value_array_type());
  g_value_take_boxed(dest, copy);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace pmf::detail
