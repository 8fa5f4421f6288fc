/* Caps: the set of media formats a pad can handle, written as a list of alternative
 * structures (the structure name is the media type, its fields narrow the format down), and
 * the set algebra that caps negotiation is built on. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfstructure.h>

G_BEGIN_DECLS

typedef enum {
  PMF_CAPS_FLAGS_ANY = (1 << 0) /* every format: the caps hold no structure */
} PmfCapsFlags;

/* Reference-counted; writable (modifiable in place) only while the caller holds the one
 * reference. */
typedef struct _PmfCaps PmfCaps;
struct _PmfCaps {
  GType type;    /* always PMF_TYPE_CAPS */
  /*< public >*/ /* read-only */
  gint refcount;
  PmfCapsFlags flags;
  /*< private >*/
  GPtrArray *structs;
};

extern GType _pmf_caps_type;
#define PMF_TYPE_CAPS PMF_CACHED_TYPE(_pmf_caps_type, pmf_caps_get_type)
#define PMF_CAPS(caps) ((PmfCaps *)(caps))
#define PMF_IS_CAPS(caps) ((caps) != NULL && ((const PmfCaps *)(caps))->type == PMF_TYPE_CAPS)

#define PMF_CAPS_FLAGS(caps) (PMF_CAPS(caps)->flags)
#define PMF_CAPS_FLAG_IS_SET(caps, flag) ((PMF_CAPS_FLAGS(caps) & (flag)) != 0)
#define PMF_CAPS_REFCOUNT(caps) (PMF_CAPS(caps)->refcount)
#define PMF_CAPS_REFCOUNT_VALUE(caps) (g_atomic_int_get(&PMF_CAPS(caps)->refcount))
/* Whether |caps| hold exactly one structure. */
#define PMF_CAPS_IS_SIMPLE(caps) (pmf_caps_get_size(caps) == 1)

GType pmf_caps_get_type(void);

/* Construction (each returns a new caps with one reference, transfer full). */
PmfCaps *pmf_caps_new_empty(void);
PmfCaps *pmf_caps_new_any(void);
/* One structure named |media_type| with the fields given as name, GType, value triples,
 * ended by NULL (as pmf_structure_new). */
PmfCaps *pmf_caps_new_simple(const gchar *media_type, const gchar *fieldname,
                             ...) G_GNUC_NULL_TERMINATED;
/* The given structures, ended by NULL; the caps take them over. */
PmfCaps *pmf_caps_new_full(PmfStructure *structure, ...) G_GNUC_NULL_TERMINATED;
PmfCaps *pmf_caps_new_full_valist(PmfStructure *structure, va_list var_args);

/* References. Any thread. */
PmfCaps *pmf_caps_ref(PmfCaps *caps);
void pmf_caps_unref(PmfCaps *caps);
/* Makes |*caps| hold |new_caps|: takes a reference to |new_caps| (may be NULL) and drops the
 * one held before. */
void pmf_caps_replace(PmfCaps **caps, PmfCaps *new_caps);
/* A deep copy with one reference (transfer full). */
PmfCaps *pmf_caps_copy(const PmfCaps *caps);
/* Takes |caps| (transfer full) and returns a writable caps with the same content: |caps|
 * itself when the caller held its only reference, otherwise a copy. */
PmfCaps *pmf_caps_make_writable(PmfCaps *caps);

/* Structures. The modifying calls need writable caps. */
guint pmf_caps_get_size(const PmfCaps *caps);
/* The structure at |index| (transfer none); the caller may change it only while the caps are
 * writable. */
PmfStructure *pmf_caps_get_structure(const PmfCaps *caps, guint index);
/* Appends the structures of |caps2| to |caps1|, taking |caps2| (transfer full). ANY on either
 * side makes |caps1| ANY. */
void pmf_caps_append(PmfCaps *caps1, PmfCaps *caps2);
/* As append, but skips the structures of |caps2| that |caps1| already expresses. */
void pmf_caps_merge(PmfCaps *caps1, PmfCaps *caps2);
/* Appends |structure|, which the caps take over (transfer full). */
void pmf_caps_append_structure(PmfCaps *caps, PmfStructure *structure);
/* Appends |structure| (transfer full) unless one of the caps' structures already holds all
 * of it, in which case it is freed. */
void pmf_caps_merge_structure(PmfCaps *caps, PmfStructure *structure);
void pmf_caps_remove_structure(PmfCaps *caps, guint index);
/* Takes the structure at |index| out of the caps and gives it to the caller (transfer full). */
PmfStructure *pmf_caps_steal_structure(PmfCaps *caps, guint index);
/* Keeps only the first structure. */
void pmf_caps_truncate(PmfCaps *caps);
/* Sets the fields (name, GType, value triples ended by NULL) in every structure. */
void pmf_caps_set_simple(PmfCaps *caps, const gchar *field, ...) G_GNUC_NULL_TERMINATED;
void pmf_caps_set_simple_valist(PmfCaps *caps, const gchar *field, va_list var_args);
/* Sets |field| to a copy of |value| in every structure. */
void pmf_caps_set_value(PmfCaps *caps, const gchar *field, const GValue *value);

/* Tests. */
gboolean pmf_caps_is_any(const PmfCaps *caps);
gboolean pmf_caps_is_empty(const PmfCaps *caps);
/* One structure whose fields all hold a single value. */
gboolean pmf_caps_is_fixed(const PmfCaps *caps);
/* Both fixed and equal. */
gboolean pmf_caps_is_equal_fixed(const PmfCaps *caps1, const PmfCaps *caps2);
/* Whether both express the same set of formats. */
gboolean pmf_caps_is_equal(const PmfCaps *caps1, const PmfCaps *caps2);
/* Whether every format of |subset| is one of |superset|. */
gboolean pmf_caps_is_subset(const PmfCaps *subset, const PmfCaps *superset);
/* Whether |caps1| is a non-empty subset of a non-empty |caps2|. */
gboolean pmf_caps_is_always_compatible(const PmfCaps *caps1, const PmfCaps *caps2);
/* Whether the intersection is not empty. */
gboolean pmf_caps_can_intersect(const PmfCaps *caps1, const PmfCaps *caps2);

/* Algebra; each returns new caps (transfer full). */
/* The formats in both, structure by structure: equal names, the values of shared fields
 * intersected, fields of one side only kept. The preferred (earlier) structures of both
 * sides come first. */
PmfCaps *pmf_caps_intersect(const PmfCaps *caps1, const PmfCaps *caps2);
/* The formats in either. */
PmfCaps *pmf_caps_union(const PmfCaps *caps1, const PmfCaps *caps2);
/* The formats of |minuend| that are not in |subtrahend|, possibly as several structures.
 * Where a difference cannot be written down (a field of |subtrahend| missing from the
 * minuend's structure, or an ANY minuend), the minuend's part is kept whole. */
PmfCaps *pmf_caps_subtract(const PmfCaps *minuend, const PmfCaps *subtrahend);
/* The same formats with every list-valued field split into one structure per value. */
PmfCaps *pmf_caps_normalize(const PmfCaps *caps);
/* Rewrites writable |caps| with fewer structures where one holds another or two differ in
 * a single field; TRUE when it changed anything. The set of formats stays the same. */
gboolean pmf_caps_do_simplify(PmfCaps *caps);

/* Text form: the structures separated by "; ", or "ANY" or "EMPTY"; "NULL" for no caps.
 * Free with g_free. */
gchar *pmf_caps_to_string(const PmfCaps *caps);
/* Parses a caps string: structures separated by ";" (a trailing one is allowed), "ANY", or
 * "EMPTY", "NONE" or nothing for empty caps. NULL when |string| is not valid caps. */
PmfCaps *pmf_caps_from_string(const gchar *string);

/* Caps in GValues of type PMF_TYPE_CAPS: set takes a reference of its own, get returns the
 * held caps (transfer none). */
void pmf_value_set_caps(GValue *value, const PmfCaps *caps);
const PmfCaps *pmf_value_get_caps(const GValue *value);

/* Caps written as a string in static data (pad templates), parsed the first time they are
 * asked for and kept for the life of the process. Declare with PMF_STATIC_CAPS("..."). */
typedef struct {
  PmfCaps *caps; /* NULL until first parsed */
  const gchar *string;
} PmfStaticCaps;

#define PMF_STATIC_CAPS(string) \
  { NULL, string }

/* A new reference to the caps of |static_caps| (transfer full). Any thread; the string is
 * parsed once. */
PmfCaps *pmf_static_caps_get(PmfStaticCaps *static_caps);

G_END_DECLS
