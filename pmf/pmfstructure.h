/* PmfStructure: a named set of typed fields. The name is the media type in caps; structures
 * also carry the data of custom events, queries, element messages and tag lists. Field names
 * and the structure name are kept as quarks. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>

G_BEGIN_DECLS

#define PMF_TYPE_STRUCTURE (pmf_structure_get_type())
#define PMF_STRUCTURE(object) ((PmfStructure *)(object))
#define PMF_IS_STRUCTURE(object) \
  ((object) != NULL && ((const PmfStructure *)(object))->type == PMF_TYPE_STRUCTURE)

typedef struct _PmfStructure PmfStructure;

/* Called for each field in order; return FALSE to stop. */
typedef gboolean (*PmfStructureForeachFunc)(GQuark field_id, const GValue *value,
                                            gpointer user_data);
/* Called for each field in order with a value it may change; return FALSE to stop. */
typedef gboolean (*PmfStructureMapFunc)(GQuark field_id, GValue *value, gpointer user_data);

struct _PmfStructure {
  /* Always PMF_TYPE_STRUCTURE, so that a pointer can be recognised as a structure. */
  GType type;
  GQuark name;

  /*< private >*/
  /* Reference count of the owner (caps, event, message): while it is above 1 the structure
   * is shared with the owner and must not change. NULL when the structure stands alone. */
  gint *parent_refcount;
  /* The fields in order, PmfStructureField records (private). */
  GArray *fields;
  gpointer _pmf_reserved;
};

GType pmf_structure_get_type(void);

/* New structures. |name| starts with a letter and continues with letters, digits and
 * "/-_.:+". The varargs forms take NULL-terminated triplets (field name, GType, value as the
 * type collects it: an int for G_TYPE_INT, two ints for PMF_TYPE_FRACTION and
 * PMF_TYPE_INT_RANGE, two doubles for PMF_TYPE_DOUBLE_RANGE, four ints for
 * PMF_TYPE_FRACTION_RANGE, a pointer for strings and boxed types, which are copied). */
PmfStructure *pmf_structure_new_empty(const gchar *name);
PmfStructure *pmf_structure_id_new_empty(GQuark quark);
PmfStructure *pmf_structure_new(const gchar *name, const gchar *firstfield,
                                ...) G_GNUC_NULL_TERMINATED;
PmfStructure *pmf_structure_new_valist(const gchar *name, const gchar *firstfield, va_list varargs);
PmfStructure *pmf_structure_id_new(GQuark name_quark, GQuark field_quark, ...);
PmfStructure *pmf_structure_copy(const PmfStructure *structure);
/* Frees a structure that has no owner. */
void pmf_structure_free(PmfStructure *structure);

/* Ties the structure to its owner's reference count (or unties it with NULL); a structure
 * already owned cannot get a second owner. */
void pmf_structure_set_parent_refcount(PmfStructure *structure, gint *refcount);

const gchar *pmf_structure_get_name(const PmfStructure *structure);
GQuark pmf_structure_get_name_id(const PmfStructure *structure);
gboolean pmf_structure_has_name(const PmfStructure *structure, const gchar *name);
void pmf_structure_set_name(PmfStructure *structure, const gchar *name);

/* Setting fields: a field that exists is replaced in place, a new one goes to the end. */
void pmf_structure_set(PmfStructure *structure, const gchar *fieldname, ...) G_GNUC_NULL_TERMINATED;
void pmf_structure_set_valist(PmfStructure *structure, const gchar *fieldname, va_list varargs);
void pmf_structure_id_set(PmfStructure *structure, GQuark fieldname, ...);
void pmf_structure_id_set_valist(PmfStructure *structure, GQuark fieldname, va_list varargs);
/* Copies |value|. */
void pmf_structure_set_value(PmfStructure *structure, const gchar *fieldname, const GValue *value);
void pmf_structure_id_set_value(PmfStructure *structure, GQuark field, const GValue *value);
/* Takes over the contents of |value|, which is left unset. */
void pmf_structure_take_value(PmfStructure *structure, const gchar *fieldname, GValue *value);
void pmf_structure_id_take_value(PmfStructure *structure, GQuark field, GValue *value);

/* The value of a field, owned by the structure; NULL when there is no such field. */
const GValue *pmf_structure_get_value(const PmfStructure *structure, const gchar *fieldname);
const GValue *pmf_structure_id_get_value(const PmfStructure *structure, GQuark field);

void pmf_structure_remove_field(PmfStructure *structure, const gchar *fieldname);
void pmf_structure_remove_fields(PmfStructure *structure, const gchar *fieldname,
                                 ...) G_GNUC_NULL_TERMINATED;
void pmf_structure_remove_fields_valist(PmfStructure *structure, const gchar *fieldname,
                                        va_list varargs);
void pmf_structure_remove_all_fields(PmfStructure *structure);

/* G_TYPE_INVALID when there is no such field. */
GType pmf_structure_get_field_type(const PmfStructure *structure, const gchar *fieldname);
gboolean pmf_structure_has_field(const PmfStructure *structure, const gchar *fieldname);
gboolean pmf_structure_has_field_typed(const PmfStructure *structure, const gchar *fieldname,
                                       GType type);
gboolean pmf_structure_id_has_field(const PmfStructure *structure, GQuark field);
gboolean pmf_structure_id_has_field_typed(const PmfStructure *structure, GQuark field, GType type);

gint pmf_structure_n_fields(const PmfStructure *structure);
const gchar *pmf_structure_nth_field_name(const PmfStructure *structure, guint index);

/* FALSE when |func| stopped the walk. */
gboolean pmf_structure_foreach(const PmfStructure *structure, PmfStructureForeachFunc func,
                               gpointer user_data);
gboolean pmf_structure_map_in_place(PmfStructure *structure, PmfStructureMapFunc func,
                                    gpointer user_data);

/* Typed getters: TRUE and the value written when the field exists with that type, else
 * FALSE and the output untouched. */
gboolean pmf_structure_get_boolean(const PmfStructure *structure, const gchar *fieldname,
                                   gboolean *value);
gboolean pmf_structure_get_int(const PmfStructure *structure, const gchar *fieldname, gint *value);
gboolean pmf_structure_get_uint(const PmfStructure *structure, const gchar *fieldname,
                                guint *value);
gboolean pmf_structure_get_int64(const PmfStructure *structure, const gchar *fieldname,
                                 gint64 *value);
gboolean pmf_structure_get_uint64(const PmfStructure *structure, const gchar *fieldname,
                                  guint64 *value);
gboolean pmf_structure_get_double(const PmfStructure *structure, const gchar *fieldname,
                                  gdouble *value);
gboolean pmf_structure_get_float(const PmfStructure *structure, const gchar *fieldname,
                                 gfloat *value);
gboolean pmf_structure_get_fourcc(const PmfStructure *structure, const gchar *fieldname,
                                  guint32 *value);
gboolean pmf_structure_get_fraction(const PmfStructure *structure, const gchar *fieldname,
                                    gint *value_numerator, gint *value_denominator);
/* PMF_TYPE_DATE field; *value receives a new GDate to free with g_date_free. */
gboolean pmf_structure_get_date(const PmfStructure *structure, const gchar *fieldname,
                                GDate **value);
/* PMF_TYPE_DATE_TIME field; *value receives a new reference. */
gboolean pmf_structure_get_date_time(const PmfStructure *structure, const gchar *fieldname,
                                     GDateTime **value);
/* A PmfClockTime kept as a G_TYPE_UINT64 field. */
gboolean pmf_structure_get_clock_time(const PmfStructure *structure, const gchar *fieldname,
                                      PmfClockTime *value);
/* An enum field of |enumtype|. */
gboolean pmf_structure_get_enum(const PmfStructure *structure, const gchar *fieldname,
                                GType enumtype, gint *value);
/* The string of a G_TYPE_STRING field, owned by the structure; NULL otherwise. */
const gchar *pmf_structure_get_string(const PmfStructure *structure, const gchar *fieldname);

/* Fixation of one field: a range or a list becomes the value it allows that is nearest
 * |target| (the first of equally near list items). TRUE when the field was fixated; FALSE
 * when it is absent, already fixed, or holds no value of the type. */
gboolean pmf_structure_fixate_field_nearest_int(PmfStructure *structure, const char *field_name,
                                                int target);
gboolean pmf_structure_fixate_field_nearest_double(PmfStructure *structure, const char *field_name,
                                                   double target);
gboolean pmf_structure_fixate_field_nearest_fraction(PmfStructure *structure,
                                                     const char *field_name,
                                                     const gint target_numerator,
                                                     const gint target_denominator);
gboolean pmf_structure_fixate_field_boolean(PmfStructure *structure, const char *field_name,
                                            gboolean target);

/* TRUE when both have the same name and equal fields, in any order. */
gboolean pmf_structure_is_equal(const PmfStructure *structure1, const PmfStructure *structure2);

/* "name, field=(type)value, ...": the caps-string form. */
gchar *pmf_structure_to_string(const PmfStructure *structure);
/* Parses one structure. With |end| NULL the whole string must be the structure (trailing
 * white space and one ";" allowed); otherwise *end receives the position where parsing
 * stopped: the end of the string or the ";" that ends the structure. NULL when malformed. */
PmfStructure *pmf_structure_from_string(const gchar *string, gchar **end);

G_END_DECLS
