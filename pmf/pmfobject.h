/* PmfObject: the base of the framework's objects (elements, pads, bins, clocks, buses, tasks).
 *
 * A GInitiallyUnowned: a new object starts with a floating reference that its first owner
 * sinks (a bin taking a child, pmf_object_ref_sink). Every object has a name, unique per type
 * by default ("<type name without Pmf, lower case><n>", for instance "pipeline0"), at most one
 * parent, flags, and a lock that guards name, parent and flags and that subclasses use for
 * their own fields.
 *
 * A property change of an object is announced on it and on each of its ancestors by the
 * detailed signal "deep-notify" (the object where it happened, the property's specification).
 *
 * Threads: all functions are safe from any thread; each takes the object lock briefly. Never
 * hold an object's lock while taking its parent's (locks are taken child after parent's is
 * released). */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfObject PmfObject;
typedef struct _PmfObjectClass PmfObjectClass;

#define PMF_TYPE_OBJECT (pmf_object_get_type())
#define PMF_IS_OBJECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OBJECT))
#define PMF_IS_OBJECT_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_OBJECT))
#define PMF_OBJECT_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_OBJECT, PmfObjectClass))
#define PMF_OBJECT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OBJECT, PmfObject))
#define PMF_OBJECT_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_OBJECT, PmfObjectClass))
#define PMF_OBJECT_CAST(obj) ((PmfObject *)(obj))

typedef enum {
  PMF_OBJECT_DISPOSING = (1 << 0), /* the object is being disposed */
  PMF_OBJECT_FLOATING = (1 << 1),  /* the object still has its floating reference */
  /* First flag bit free for subclasses (an element's own flags start here). */
  PMF_OBJECT_FLAG_LAST = (1 << 4)
} PmfObjectFlags;

/* The object lock. */
#define PMF_OBJECT_GET_LOCK(obj) (PMF_OBJECT_CAST(obj)->lock)
#define PMF_OBJECT_LOCK(obj) g_mutex_lock(PMF_OBJECT_GET_LOCK(obj))
#define PMF_OBJECT_TRYLOCK(obj) g_mutex_trylock(PMF_OBJECT_GET_LOCK(obj))
#define PMF_OBJECT_UNLOCK(obj) g_mutex_unlock(PMF_OBJECT_GET_LOCK(obj))

/* Fields read and written with the object lock held. */
#define PMF_OBJECT_NAME(obj) (PMF_OBJECT_CAST(obj)->name)
#define PMF_OBJECT_PARENT(obj) (PMF_OBJECT_CAST(obj)->parent)
#define PMF_OBJECT_FLAGS(obj) (PMF_OBJECT_CAST(obj)->flags)
#define PMF_OBJECT_FLAG_IS_SET(obj, flag) ((PMF_OBJECT_FLAGS(obj) & (flag)) == (flag))
/* Setting and clearing are atomic (and still done under the lock), so that a hot path may look
 * at one flag without the lock, with an atomic read of the flags word. */
#define PMF_OBJECT_FLAG_SET(obj, flag) \
  ((void)g_atomic_int_or(&PMF_OBJECT_FLAGS(obj), (guint)(flag)))
#define PMF_OBJECT_FLAG_UNSET(obj, flag) \
  ((void)g_atomic_int_and(&PMF_OBJECT_FLAGS(obj), ~(guint)(flag)))
#define PMF_OBJECT_IS_DISPOSING(obj) (PMF_OBJECT_FLAG_IS_SET(obj, PMF_OBJECT_DISPOSING))
#define PMF_OBJECT_IS_FLOATING(obj) (PMF_OBJECT_FLAG_IS_SET(obj, PMF_OBJECT_FLOATING))
#define PMF_OBJECT_REFCOUNT_VALUE(obj) (g_atomic_int_get((gint *)&((GObject *)(obj))->ref_count))

struct _PmfObject {
  GInitiallyUnowned object;

  /*< public >*/
  GMutex *lock;      /* guards name, parent, flags and what subclasses say it guards */
  gchar *name;       /* under lock */
  PmfObject *parent; /* under lock; not a reference: the parent holds one to its child */
  guint32 flags; /* under lock (changed atomically); PmfObjectFlags and the subclass's own bits */

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfObjectClass {
  GInitiallyUnownedClass parent_class;

  /* signals */
  void (*deep_notify)(PmfObject *object, PmfObject *orig, GParamSpec *pspec);

  /* Saving and restoring an object's description; read by the inspector, NULL when the
   * class has none. */
  gpointer (*save_thyself)(PmfObject *object, gpointer parent);
  void (*restore_thyself)(PmfObject *object, gpointer self);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_object_get_type(void);

/* References. pmf_object_ref returns |object| with a new reference; pmf_object_unref drops
 * one. pmf_object_ref_sink takes over the floating reference when there is one, otherwise
 * takes a new reference. pmf_object_sink drops the floating reference when there is one and
 * does nothing otherwise. */
gpointer pmf_object_ref(gpointer object);
void pmf_object_unref(gpointer object);
gpointer pmf_object_ref_sink(gpointer object);
void pmf_object_sink(gpointer object);
/* Makes |*oldobj| point to |newobj| (transfer none, may be NULL), taking a reference to it
 * and dropping the one held on the former object. */
void pmf_object_replace(PmfObject **oldobj, PmfObject *newobj);

/* Names. Setting NULL gives the object a unique default name. An object with a parent keeps
 * its name: the call returns FALSE. pmf_object_get_name returns a copy (g_free it). */
gboolean pmf_object_set_name(PmfObject *object, const gchar *name);
gchar *pmf_object_get_name(PmfObject *object);

/* Parenting. pmf_object_set_parent gives |object| to |parent|, which takes over its floating
 * reference (or takes a new one); it returns FALSE when |object| already has a parent.
 * pmf_object_unparent drops the parent and the parent's reference. pmf_object_get_parent
 * returns the parent (transfer full) or NULL. */
gboolean pmf_object_set_parent(PmfObject *object, PmfObject *parent);
PmfObject *pmf_object_get_parent(PmfObject *object);
void pmf_object_unparent(PmfObject *object);

/* TRUE when |ancestor| is |object| or one of its parents, grandparents, ... */
gboolean pmf_object_has_ancestor(PmfObject *object, PmfObject *ancestor);

/* The names of the object's ancestors and its own, from the topmost, each after a "/":
 * "/pipeline0/bin/elem" (g_free it). */
gchar *pmf_object_get_path_string(PmfObject *object);

/* A "deep-notify" handler that prints each change as "<path>: <property> = <value>" on the
 * standard output, except for the properties named in |excluded_props| (NULL-terminated,
 * may be NULL). */
void pmf_object_default_deep_notify(GObject *object, PmfObject *orig, GParamSpec *pspec,
                                    gchar **excluded_props);

/* Prints an error received from |source| (may be NULL) on the standard error, with its
 * additional debug text when |debug| is not NULL. */
void pmf_object_default_error(PmfObject *source, const GError *error, const gchar *debug);

G_END_DECLS
