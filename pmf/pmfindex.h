/* PmfIndex: where elements note which positions of a stream correspond, so that a later seek
 * can go straight to a byte offset for a time (or the other way round).
 *
 * Each writer (an element, usually one per stream) first asks for its writer id with
 * pmf_index_get_writer_id, then adds associations: a set of values in several formats that
 * describe one point of its stream (byte offset 4096 is time 2 s), with flags saying what the
 * point is (a key unit where decoding can start, a delta unit). Look-ups find the association of
 * a writer whose value in a format is exactly, at most or at least a given value.
 *
 * Writers are told apart by a writer string that the index's resolver makes from the writer
 * object: its path in the pipeline (the default), its type name, or whatever a custom resolver
 * returns. Indexes that keep their entries across runs (a file index) give a writer the same id
 * again when its writer string is the same.
 *
 * The base index keeps every entry it makes but looks nothing up; subclasses (the memory and
 * the file index of the core indexers) store entries through the add_entry slot and answer
 * look-ups through get_assoc_entry.
 *
 * Entries made by an index belong to it and live as long as the index. The property "resolver"
 * (PmfIndexResolverMethod, default PMF_INDEX_RESOLVER_PATH) chooses the writer strings; the
 * signal "entry-added" (entry) announces every entry that made it into the index.
 *
 * Threads: every function may be called from any thread; each takes the object lock briefly.
 * "entry-added" is emitted in the thread that added the entry, without the lock held. */
#pragma once

#include <pmf/pmfformat.h>
#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfIndex PmfIndex;
typedef struct _PmfIndexClass PmfIndexClass;
typedef struct _PmfIndexEntry PmfIndexEntry;

#define PMF_TYPE_INDEX (pmf_index_get_type())
#define PMF_INDEX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INDEX, PmfIndex))
#define PMF_IS_INDEX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_INDEX))
#define PMF_INDEX_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_INDEX, PmfIndexClass))
#define PMF_IS_INDEX_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_INDEX))
#define PMF_INDEX_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_INDEX, PmfIndexClass))
#define PMF_INDEX_CAST(obj) ((PmfIndex *)(obj))

#define PMF_TYPE_INDEX_ENTRY (pmf_index_entry_get_type())

/* The writer id that no writer has. */
#define PMF_INDEX_ID_INVALID (-1)

/* How sure the index is of the entries of a group. */
typedef enum { PMF_INDEX_UNKNOWN, PMF_INDEX_CERTAIN, PMF_INDEX_FUZZY } PmfIndexCertainty;

typedef enum {
  PMF_INDEX_ENTRY_ID,          /* a writer got its id; data.id */
  PMF_INDEX_ENTRY_ASSOCIATION, /* values of one point of a writer's stream; data.assoc */
  PMF_INDEX_ENTRY_FORMAT       /* a writer announced a format it uses; data.format */
} PmfIndexEntryType;

typedef enum {
  PMF_INDEX_LOOKUP_EXACT,  /* the association with exactly the value */
  PMF_INDEX_LOOKUP_BEFORE, /* the one with the greatest value not above it */
  PMF_INDEX_LOOKUP_AFTER   /* the one with the smallest value not below it */
} PmfIndexLookupMethod;

/* What a point of a stream is. */
typedef enum {
  PMF_ASSOCIATION_FLAG_NONE = 0,
  PMF_ASSOCIATION_FLAG_KEY_UNIT = (1 << 0),   /* decoding can start here */
  PMF_ASSOCIATION_FLAG_DELTA_UNIT = (1 << 1), /* decoding needs what came before */
  /* First flag free for the formats' own meanings. */
  PMF_ASSOCIATION_FLAG_LAST = (1 << 8)
} PmfAssocFlags;

/* How the index makes a writer string from a writer object. */
typedef enum {
  PMF_INDEX_RESOLVER_CUSTOM, /* the resolver set with pmf_index_set_resolver */
  PMF_INDEX_RESOLVER_GTYPE,  /* the name of the writer's type */
  PMF_INDEX_RESOLVER_PATH    /* the writer's path, as pmf_object_get_path_string */
} PmfIndexResolverMethod;

#define PMF_TYPE_INDEX_CERTAINTY (pmf_index_certainty_get_type())
#define PMF_TYPE_INDEX_ENTRY_TYPE (pmf_index_entry_type_get_type())
#define PMF_TYPE_INDEX_LOOKUP_METHOD (pmf_index_lookup_method_get_type())
#define PMF_TYPE_ASSOC_FLAGS (pmf_assoc_flags_get_type())
#define PMF_TYPE_INDEX_RESOLVER_METHOD (pmf_index_resolver_method_get_type())
#define PMF_TYPE_INDEX_FLAGS (pmf_index_flags_get_type())
GType pmf_index_certainty_get_type(void);
GType pmf_index_entry_type_get_type(void);
GType pmf_index_lookup_method_get_type(void);
GType pmf_assoc_flags_get_type(void);
GType pmf_index_resolver_method_get_type(void);
GType pmf_index_flags_get_type(void);

/* One value of an association. */
typedef struct {
  PmfFormat format;
  gint64 value;
} PmfIndexAssociation;

struct _PmfIndexEntry {
  PmfIndexEntryType type;
  gint id; /* the writer id */

  union {
    struct {
      gchar *description; /* the writer string */
    } id;
    struct {
      gint nassocs;
      PmfIndexAssociation *assocs;
      PmfAssocFlags flags;
    } assoc;
    struct {
      PmfFormat format;
      const gchar *key; /* the format's nick, interned */
    } format;
  } data;
};

#define PMF_INDEX_ID_DESCRIPTION(entry) ((entry)->data.id.description)
#define PMF_INDEX_NASSOCS(entry) ((entry)->data.assoc.nassocs)
#define PMF_INDEX_ASSOC_FLAGS(entry) ((entry)->data.assoc.flags)
#define PMF_INDEX_ASSOC_FORMAT(entry, i) ((entry)->data.assoc.assocs[(i)].format)
#define PMF_INDEX_ASSOC_VALUE(entry, i) ((entry)->data.assoc.assocs[(i)].value)
#define PMF_INDEX_FORMAT_FORMAT(entry) ((entry)->data.format.format)
#define PMF_INDEX_FORMAT_KEY(entry) ((entry)->data.format.key)

/* Decides whether |entry| goes into the index (TRUE) or is dropped. */
typedef gboolean (*PmfIndexFilter)(PmfIndex *index, PmfIndexEntry *entry, gpointer user_data);

/* Makes the writer string of |writer|: stores a new string (g_free'd by the index) in
 * |*writer_string| and returns TRUE, or returns FALSE when it has none for this writer. */
typedef gboolean (*PmfIndexResolver)(PmfIndex *index, PmfObject *writer, gchar **writer_string,
                                     gpointer user_data);

/* Object flags of an index. */
typedef enum {
  PMF_INDEX_WRITABLE = (PMF_OBJECT_FLAG_LAST << 0), /* entries may be added */
  PMF_INDEX_READABLE = (PMF_OBJECT_FLAG_LAST << 1), /* look-ups are answered */
  PMF_INDEX_FLAG_LAST = (PMF_OBJECT_FLAG_LAST << 8)
} PmfIndexFlags;

#define PMF_INDEX_IS_WRITABLE(obj) (PMF_OBJECT_FLAG_IS_SET(obj, PMF_INDEX_WRITABLE))
#define PMF_INDEX_IS_READABLE(obj) (PMF_OBJECT_FLAG_IS_SET(obj, PMF_INDEX_READABLE))

typedef struct _PmfIndexPrivate PmfIndexPrivate;

struct _PmfIndex {
  PmfObject object;

  /*< private >*/
  PmfIndexPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfIndexClass {
  PmfObjectClass parent_class;

  /* Gives the writer id that |writer_string| had before, if the index knows it: stores it in
   * |*writer_id| and returns TRUE. NULL or FALSE: the writer gets a new id. Called without the
   * object lock. */
  gboolean (*get_writer_id)(PmfIndex *index, gint *writer_id, const gchar *writer_string);
  /* Makes the entries of writer |id| (-1: of every writer) last, such as by saving them. */
  void (*commit)(PmfIndex *index, gint id);

  /* Stores |entry|; the base index owns it and keeps it alive as long as the index. Called
   * without the object lock, before "entry-added". */
  void (*add_entry)(PmfIndex *index, PmfIndexEntry *entry);
  /* The association of writer |id| with all of |flags| whose value in |format| matches
   * |value| by |method|, or NULL (transfer none). Called without the object lock. */
  PmfIndexEntry *(*get_assoc_entry)(PmfIndex *index, gint id, PmfIndexLookupMethod method,
                                    PmfAssocFlags flags, PmfFormat format, gint64 value);

  /* signals */
  void (*entry_added)(PmfIndex *index, PmfIndexEntry *entry);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_index_get_type(void);

/* A base index, writable and readable, that keeps entries but answers no look-up (transfer
 * full, floating). */
PmfIndex *pmf_index_new(void);

/* Makes the entries of writer |id| (-1: all) last, as the index's kind means it. */
void pmf_index_commit(PmfIndex *index, gint id);

/* Groups. pmf_index_new_group starts a new group, makes it current and returns its number;
 * pmf_index_set_group makes an existing group current (FALSE when there is none with that
 * number). The certainty is that of the current group. */
gint pmf_index_get_group(PmfIndex *index);
gint pmf_index_new_group(PmfIndex *index);
gboolean pmf_index_set_group(PmfIndex *index, gint groupnum);
void pmf_index_set_certainty(PmfIndex *index, PmfIndexCertainty certainty);
PmfIndexCertainty pmf_index_get_certainty(PmfIndex *index);

/* The filter every new entry passes; NULL lets everything in. |user_data_destroy| is called
 * on |user_data| when the filter is replaced or the index finalized. */
void pmf_index_set_filter(PmfIndex *index, PmfIndexFilter filter, gpointer user_data);
void pmf_index_set_filter_full(PmfIndex *index, PmfIndexFilter filter, gpointer user_data,
                               GDestroyNotify user_data_destroy);

/* Makes the index name writers with |resolver| (PMF_INDEX_RESOLVER_CUSTOM). */
void pmf_index_set_resolver(PmfIndex *index, PmfIndexResolver resolver, gpointer user_data);
void pmf_index_set_resolver_full(PmfIndex *index, PmfIndexResolver resolver, gpointer user_data,
                                 GDestroyNotify user_data_destroy);

/* The writer id of |writer|: the same for every call with one live writer. A new writer gets
 * an id once its writer string is made (an ID entry is added). FALSE when the resolver has no
 * string for it or the index is not writable. */
gboolean pmf_index_get_writer_id(PmfIndex *index, PmfObject *writer, gint *id);

/* Adds an entry and returns it (transfer none: it lives as long as the index), or NULL when
 * the index is not writable or its filter drops the entry.
 * pmf_index_add_format: writer |id| announces that it uses |format|.
 * pmf_index_add_association: one point of writer |id|'s stream with |flags| and values given as
 * format, gint64 value pairs, the first pair as |format| and |value|, the others ended by a
 * format of 0. pmf_index_add_associationv: the same with |n| values in |list|. */
PmfIndexEntry *pmf_index_add_format(PmfIndex *index, gint id, PmfFormat format);
PmfIndexEntry *pmf_index_add_association(PmfIndex *index, gint id, PmfAssocFlags flags,
                                         PmfFormat format, gint64 value, ...);
PmfIndexEntry *pmf_index_add_associationv(PmfIndex *index, gint id, PmfAssocFlags flags, gint n,
                                          const PmfIndexAssociation *list);
/* Adds an ID entry naming writer |id| |description| (an index restoring its writers uses it);
 * writers that come later get ids above |id|. */
PmfIndexEntry *pmf_index_add_id(PmfIndex *index, gint id, const gchar *description);

/* The association of writer |id| carrying all of |flags| whose value in |format| is |value|
 * (EXACT), the greatest not above it (BEFORE) or the smallest not below it (AFTER); NULL when
 * there is none or the index is not readable (transfer none). */
PmfIndexEntry *pmf_index_get_assoc_entry(PmfIndex *index, gint id, PmfIndexLookupMethod method,
                                         PmfAssocFlags flags, PmfFormat format, gint64 value);

/* Entries. */
GType pmf_index_entry_get_type(void);
PmfIndexEntry *pmf_index_entry_copy(PmfIndexEntry *entry);
void pmf_index_entry_free(PmfIndexEntry *entry);
/* The value of association |entry| in |format|: stored in |*value|, TRUE; FALSE when the entry
 * has none in that format. */
gboolean pmf_index_entry_assoc_map(PmfIndexEntry *entry, PmfFormat format, gint64 *value);

G_END_DECLS
