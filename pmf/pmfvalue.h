/* The framework's own value types (fourcc codes, ranges, fractions, lists, arrays, dates) and
 * the algebra that caps negotiation is built on: comparison, intersection, union, subtraction
 * and fixation of values, and their text form in caps strings. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfstructure.h>

G_BEGIN_DECLS

/* Four-character codes. */
#define PMF_MAKE_FOURCC(a, b, c, d)                                                              \
  ((guint32)((guint32)(guint8)(a) | ((guint32)(guint8)(b) << 8) | ((guint32)(guint8)(c) << 16) | \
             ((guint32)(guint8)(d) << 24)))
#define PMF_STR_FOURCC(f) PMF_MAKE_FOURCC((f)[0], (f)[1], (f)[2], (f)[3])
/* printf("%" PMF_FOURCC_FORMAT, PMF_FOURCC_ARGS(fourcc)) prints the four characters. */
#define PMF_FOURCC_FORMAT "c%c%c%c"
#define PMF_FOURCC_ARGS(fourcc)                                                           \
  (char)((fourcc)&0xff), (char)(((fourcc) >> 8) & 0xff), (char)(((fourcc) >> 16) & 0xff), \
      (char)(((fourcc) >> 24) & 0xff)

typedef guint32 PmfFourcc;

/* Byte orders as caps carry them in "endianness". */
#define PMF_LITTLE_ENDIAN 1234
#define PMF_BIG_ENDIAN 4321
#if G_BYTE_ORDER == G_BIG_ENDIAN
#define PMF_BYTE_ORDER PMF_BIG_ENDIAN
#else
#define PMF_BYTE_ORDER PMF_LITTLE_ENDIAN
#endif

#define PMF_TYPE_FOURCC (pmf_fourcc_get_type())
#define PMF_TYPE_INT_RANGE (pmf_int_range_get_type())
#define PMF_TYPE_INT64_RANGE (pmf_int64_range_get_type())
#define PMF_TYPE_DOUBLE_RANGE (pmf_double_range_get_type())
#define PMF_TYPE_FRACTION (pmf_fraction_get_type())
#define PMF_TYPE_FRACTION_RANGE (pmf_fraction_range_get_type())
#define PMF_TYPE_LIST (pmf_value_list_get_type())
#define PMF_TYPE_ARRAY (pmf_value_array_get_type())
#define PMF_TYPE_DATE (pmf_date_get_type())
#define PMF_TYPE_DATE_TIME (pmf_date_time_get_type())

#define PMF_VALUE_HOLDS_FOURCC(x) G_VALUE_HOLDS((x), PMF_TYPE_FOURCC)
#define PMF_VALUE_HOLDS_INT_RANGE(x) G_VALUE_HOLDS((x), PMF_TYPE_INT_RANGE)
#define PMF_VALUE_HOLDS_INT64_RANGE(x) G_VALUE_HOLDS((x), PMF_TYPE_INT64_RANGE)
#define PMF_VALUE_HOLDS_DOUBLE_RANGE(x) G_VALUE_HOLDS((x), PMF_TYPE_DOUBLE_RANGE)
#define PMF_VALUE_HOLDS_FRACTION(x) G_VALUE_HOLDS((x), PMF_TYPE_FRACTION)
#define PMF_VALUE_HOLDS_FRACTION_RANGE(x) G_VALUE_HOLDS((x), PMF_TYPE_FRACTION_RANGE)
#define PMF_VALUE_HOLDS_LIST(x) G_VALUE_HOLDS((x), PMF_TYPE_LIST)
#define PMF_VALUE_HOLDS_ARRAY(x) G_VALUE_HOLDS((x), PMF_TYPE_ARRAY)
#define PMF_VALUE_HOLDS_DATE(x) G_VALUE_HOLDS((x), PMF_TYPE_DATE)
#define PMF_VALUE_HOLDS_DATE_TIME(x) G_VALUE_HOLDS((x), PMF_TYPE_DATE_TIME)
#define PMF_VALUE_HOLDS_STRUCTURE(x) G_VALUE_HOLDS((x), PMF_TYPE_STRUCTURE)

GType pmf_fourcc_get_type(void);
GType pmf_int_range_get_type(void);
GType pmf_int64_range_get_type(void);
GType pmf_double_range_get_type(void);
GType pmf_fraction_get_type(void);
GType pmf_fraction_range_get_type(void);
GType pmf_value_list_get_type(void);
GType pmf_value_array_get_type(void);
/* A GDate as a boxed type. */
GType pmf_date_get_type(void);
/* A GDateTime as a boxed type (copies share the reference-counted GDateTime). */
GType pmf_date_time_get_type(void);

/* Results of pmf_value_compare. */
#define PMF_VALUE_LESS_THAN (-1)
#define PMF_VALUE_EQUAL 0
#define PMF_VALUE_GREATER_THAN 1
#define PMF_VALUE_UNORDERED 2

/* What a module that owns a value type registers so that caps and structures can compare,
 * print and parse it. compare returns one of the PMF_VALUE_ results for two values of the
 * type; serialize returns a new string; deserialize fills |dest| (initialised to the type)
 * from |s| and returns FALSE when |s| is not a valid text form. Any slot may be NULL. */
typedef gint (*PmfValueCompareFunc)(const GValue *value1, const GValue *value2);
typedef gchar *(*PmfValueSerializeFunc)(const GValue *value);
typedef gboolean (*PmfValueDeserializeFunc)(GValue *dest, const gchar *s);

typedef struct _PmfValueTable {
  GType type;
  PmfValueCompareFunc compare;
  PmfValueSerializeFunc serialize;
  PmfValueDeserializeFunc deserialize;
} PmfValueTable;

/* Registers (or replaces) the entry of |table->type|; the table is copied. Any thread. */
void pmf_value_register(const PmfValueTable *table);

/* Fourcc. */
void pmf_value_set_fourcc(GValue *value, guint32 fourcc);
guint32 pmf_value_get_fourcc(const GValue *value);

/* Inclusive integer ranges; |start| must be below |end|. */
void pmf_value_set_int_range(GValue *value, gint start, gint end);
gint pmf_value_get_int_range_min(const GValue *value);
gint pmf_value_get_int_range_max(const GValue *value);
void pmf_value_set_int64_range(GValue *value, gint64 start, gint64 end);
gint64 pmf_value_get_int64_range_min(const GValue *value);
gint64 pmf_value_get_int64_range_max(const GValue *value);
void pmf_value_set_double_range(GValue *value, gdouble start, gdouble end);
gdouble pmf_value_get_double_range_min(const GValue *value);
gdouble pmf_value_get_double_range_max(const GValue *value);

/* Fractions are stored reduced, with a positive denominator. */
void pmf_value_set_fraction(GValue *value, gint numerator, gint denominator);
gint pmf_value_get_fraction_numerator(const GValue *value);
gint pmf_value_get_fraction_denominator(const GValue *value);
/* FALSE (and |product| untouched) when the result does not fit. |product| is initialised to
 * PMF_TYPE_FRACTION by the caller. */
gboolean pmf_value_fraction_multiply(GValue *product, const GValue *factor1, const GValue *factor2);
gboolean pmf_value_fraction_subtract(GValue *dest, const GValue *minuend, const GValue *subtrahend);

/* Fraction ranges: |start| and |end| hold fractions. The getters return values owned by the
 * range. */
void pmf_value_set_fraction_range(GValue *value, const GValue *start, const GValue *end);
void pmf_value_set_fraction_range_full(GValue *value, gint numerator_start, gint denominator_start,
                                       gint numerator_end, gint denominator_end);
const GValue *pmf_value_get_fraction_range_min(const GValue *value);
const GValue *pmf_value_get_fraction_range_max(const GValue *value);

/* Lists: unordered sets of alternatives. Appending copies |append_value|. */
void pmf_value_list_append_value(GValue *value, const GValue *append_value);
void pmf_value_list_prepend_value(GValue *value, const GValue *prepend_value);
/* |dest| (uninitialised) becomes a list of the items of |value1| followed by those of
 * |value2|; either may be a list or a single value. */
void pmf_value_list_concat(GValue *dest, const GValue *value1, const GValue *value2);
guint pmf_value_list_get_size(const GValue *value);
const GValue *pmf_value_list_get_value(const GValue *value, guint index);

/* Arrays: ordered sequences, all of which is one value. */
void pmf_value_array_append_value(GValue *value, const GValue *append_value);
void pmf_value_array_prepend_value(GValue *value, const GValue *prepend_value);
guint pmf_value_array_get_size(const GValue *value);
const GValue *pmf_value_array_get_value(const GValue *value, guint index);

/* Dates; the getters return values owned by |value|. */
void pmf_value_set_date(GValue *value, const GDate *date);
const GDate *pmf_value_get_date(const GValue *value);

/* Nested structures: the setter copies, the getter returns the one held by |value|. */
void pmf_value_set_structure(GValue *value, const PmfStructure *structure);
const PmfStructure *pmf_value_get_structure(const GValue *value);

/* Algebra. */
gint pmf_value_compare(const GValue *value1, const GValue *value2);
gboolean pmf_value_can_compare(const GValue *value1, const GValue *value2);
/* |dest| (uninitialised, or NULL to ask only) receives the values both hold; FALSE when
 * there are none. */
gboolean pmf_value_intersect(GValue *dest, const GValue *value1, const GValue *value2);
gboolean pmf_value_can_intersect(const GValue *value1, const GValue *value2);
/* |dest| (uninitialised) receives the values either holds. */
gboolean pmf_value_union(GValue *dest, const GValue *value1, const GValue *value2);
gboolean pmf_value_can_union(const GValue *value1, const GValue *value2);
/* |dest| (uninitialised, or NULL to ask only) receives the values of |minuend| that are not
 * in |subtrahend|; FALSE when there are none. */
gboolean pmf_value_subtract(GValue *dest, const GValue *minuend, const GValue *subtrahend);
gboolean pmf_value_can_subtract(const GValue *minuend, const GValue *subtrahend);
/* TRUE when |value| holds exactly one possibility (no range or list anywhere inside). */
gboolean pmf_value_is_fixed(const GValue *value);
/* |dest| (uninitialised) receives one possibility of |src|: the lower end of a range, the
 * first item of a list. FALSE (and |dest| untouched) when |src| is already fixed. */
gboolean pmf_value_fixate(GValue *dest, const GValue *src);

/* The text form used in caps strings (without the "(type)" prefix); NULL when the type has
 * none. */
gchar *pmf_value_serialize(const GValue *value);
/* Parses |src| into |dest|, which the caller initialised to the wanted type. */
gboolean pmf_value_deserialize(GValue *dest, const gchar *src);

/* Copies |src| into the uninitialised |dest| (g_value_init + g_value_copy). */
void pmf_value_init_and_copy(GValue *dest, const GValue *src);

G_END_DECLS
