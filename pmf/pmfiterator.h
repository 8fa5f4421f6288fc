/* PmfIterator: a walk over a collection that may change while it is walked (the pads of an
 * element, the children of a bin). Each step runs under the lock that guards the collection;
 * when the collection changed since the walk began, the step answers PMF_ITERATOR_RESYNC and
 * the caller starts again with pmf_iterator_resync.
 *
 * Threads: the collection's lock makes each step safe against other threads changing the
 * collection; the iterator itself is used by one thread at a time.
 *
 * Items: for iterators over GObject types, pmf_iterator_next hands out a new reference
 * (release it with g_object_unref); over mini-object types, a new reference
 * (pmf_mini_object_unref); over boxed types, a new copy (g_boxed_free); a single-item
 * iterator hands out what its copy function makes (release it with its free function); items
 * of other types (G_TYPE_POINTER) are borrowed pointers, valid only while the collection
 * keeps them. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfIterator PmfIterator;

typedef enum {
  PMF_ITERATOR_DONE = 0,   /* no more items */
  PMF_ITERATOR_OK = 1,     /* an item was returned */
  PMF_ITERATOR_RESYNC = 2, /* the collection changed: resync and start again */
  PMF_ITERATOR_ERROR = 3   /* the walk cannot go on */
} PmfIteratorResult;

/* What an item function decides about the item the next function found. */
typedef enum {
  PMF_ITERATOR_ITEM_SKIP = 0, /* leave it out and take the next one */
  PMF_ITERATOR_ITEM_PASS = 1, /* hand it to the caller */
  PMF_ITERATOR_ITEM_END = 2   /* stop here: the walk is done */
} PmfIteratorItem;

#define PMF_TYPE_ITERATOR_RESULT (pmf_iterator_result_get_type())
#define PMF_TYPE_ITERATOR_ITEM (pmf_iterator_item_get_type())
GType pmf_iterator_result_get_type(void);
GType pmf_iterator_item_get_type(void);

/* Stores the next item of the walk in |result| as a pointer borrowed from the collection and
 * answers OK, or answers DONE, ERROR or RESYNC. Called with the iterator's lock held. */
typedef PmfIteratorResult (*PmfIteratorNextFunction)(PmfIterator *it, gpointer *result);
/* Decides about an item the next function found. Called with the iterator's lock held. */
typedef PmfIteratorItem (*PmfIteratorItemFunction)(PmfIterator *it, gpointer item);
/* Puts the walk back at the start. Called with the iterator's lock held. */
typedef void (*PmfIteratorResyncFunction)(PmfIterator *it);
/* Releases what the iterator holds beyond this structure (not the structure itself). */
typedef void (*PmfIteratorFreeFunction)(PmfIterator *it);
/* Called for each item by pmf_iterator_fold with the item borrowed (take a reference of your
 * own to keep it); returns FALSE to stop the fold. */
typedef gboolean (*PmfIteratorFoldFunction)(gpointer item, GValue *ret, gpointer user_data);
/* Makes a copy or a new reference of |object| that the caller owns. */
typedef gpointer (*PmfCopyFunction)(gpointer object);

struct _PmfIterator {
  PmfIteratorNextFunction next;
  PmfIteratorItemFunction item; /* NULL: every item passes */
  PmfIteratorResyncFunction resync;
  PmfIteratorFreeFunction free; /* NULL: nothing beyond the structure */

  PmfIterator *pushed; /* a sub-iterator whose items come first (pmf_iterator_push) */

  GType type;             /* type of the items */
  GMutex *lock;           /* the collection's lock, or NULL */
  guint32 cookie;         /* the master cookie's value when the walk (re)started */
  guint32 *master_cookie; /* changed by the collection's owner, under lock, at each change */

  /*< private >*/
  /* Turns an item the next function found into the reference handed to the caller, and
   * releases such a reference; chosen from the item type when the iterator is made. */
  gpointer (*copy_item)(PmfIterator *it, gpointer item);
  void (*free_item)(PmfIterator *it, gpointer item);
};

/* Makes an iterator of |size| bytes (at least sizeof (PmfIterator); a larger structure holds
 * the next function's state after the PmfIterator it starts with) over items of |type|.
 * |lock| (may be NULL) guards the collection and |master_cookie| (may be NULL: changes are not
 * detected), both borrowed for the iterator's life. Call it with |lock| held: the walk starts
 * from the collection as it is now. Free with pmf_iterator_free. */
PmfIterator *pmf_iterator_new(guint size, GType type, GMutex *lock, guint32 *master_cookie,
                              PmfIteratorNextFunction next, PmfIteratorItemFunction item,
                              PmfIteratorResyncFunction resync, PmfIteratorFreeFunction free);

/* Makes an iterator over the list at |*list|, which the owner changes only with |lock| held,
 * incrementing |*master_cookie| at each change. |owner| (may be NULL; transfer none) is kept
 * alive by the iterator so that lock, cookie and list stay valid. |item| may be NULL. Call it
 * with |lock| held. */
PmfIterator *pmf_iterator_new_list(GType type, GMutex *lock, guint32 *master_cookie, GList **list,
                                   GObject *owner, PmfIteratorItemFunction item);

/* Makes an iterator that yields one item, |object| (may be NULL: no item), then DONE. It
 * keeps copy (|object|) while it lives and releases it with |free|; each item it hands out is
 * another copy (|object|), which the caller releases with |free|. */
PmfIterator *pmf_iterator_new_single(GType type, gpointer object, PmfCopyFunction copy,
                                     GFreeFunc free);

/* Takes the next step of the walk. On OK, |*elem| holds the item (transfer full as described
 * at the top); on any other result it is left untouched. Takes the iterator's lock for the
 * step. */
PmfIteratorResult pmf_iterator_next(PmfIterator *it, gpointer *elem);

/* Starts the walk again after a RESYNC (or at any time), dropping a pushed sub-iterator.
 * Takes the iterator's lock. */
void pmf_iterator_resync(PmfIterator *it);

/* Frees the iterator and any pushed sub-iterator. */
void pmf_iterator_free(PmfIterator *it);

/* Makes |other| (transfer full) a sub-iterator of |it|: the next steps of |it| yield the items
 * of |other| until it is done, then go on with |it|'s own. A RESYNC or ERROR of |other| is
 * answered by |it|; resyncing |it| drops |other|. At most one sub-iterator at a time. */
void pmf_iterator_push(PmfIterator *it, PmfIterator *other);

/* Makes an iterator over the items of |it| (transfer full) for which |func| (item, user_data)
 * returns 0; |func| gets each item borrowed. Resyncing or freeing the new iterator resyncs or
 * frees |it|. */
PmfIterator *pmf_iterator_filter(PmfIterator *it, GCompareFunc func, gpointer user_data);

/* Calls |func| for each item in turn (borrowed), until it returns FALSE or the walk ends.
 * Returns OK when |func| stopped the fold, DONE when every item was folded, RESYNC or ERROR
 * when the walk answered so (the caller resyncs and folds again from its initial value). */
PmfIteratorResult pmf_iterator_fold(PmfIterator *it, PmfIteratorFoldFunction func, GValue *ret,
                                    gpointer user_data);

/* Calls |func| (item, user_data) for each item (borrowed). Returns DONE after the last item,
 * or RESYNC or ERROR as pmf_iterator_fold. */
PmfIteratorResult pmf_iterator_foreach(PmfIterator *it, GFunc func, gpointer user_data);

/* Returns the first item for which |func| (item, user_data) returns 0 (transfer full, as
 * pmf_iterator_next hands it out), or NULL when there is none or the walk failed. Resyncs and
 * starts again by itself when the collection changes. */
gpointer pmf_iterator_find_custom(PmfIterator *it, GCompareFunc func, gpointer user_data);

G_END_DECLS
