/* PmfMiniObject: the light reference-counted base of buffers, events, queries and messages.
 *
 * A fundamental, classed type, so that it can be subclassed (a buffer type of a device, a
 * pool) without the weight of a GObject. An instance is writable while exactly one reference
 * to it exists and it is not marked read-only; pmf_mini_object_make_writable copies it
 * otherwise.
 *
 * Finalize and revival: when the last reference goes, the class's finalize function runs with
 * the object holding one reference again. A finalize that takes a new reference (for instance
 * to hand the object back to a pool) keeps the object alive: it is not freed, and the extra
 * reference becomes the owner's. A finalize that does not must chain to its parent class's
 * finalize.
 *
 * Threads: references are atomic; flags are not locked (set them on an object you own). */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfMiniObject PmfMiniObject;
typedef struct _PmfMiniObjectClass PmfMiniObjectClass;

#define PMF_TYPE_MINI_OBJECT (pmf_mini_object_get_type())
/* The value of a type macro that data flow tests on every object: |cache| holds the type once it
 * is registered, and the macro then costs no call. */
#define PMF_CACHED_TYPE(cache, get_type) (G_LIKELY((cache) != 0) ? (cache) : get_type())
#define PMF_IS_MINI_OBJECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MINI_OBJECT))
#define PMF_IS_MINI_OBJECT_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_MINI_OBJECT))
#define PMF_MINI_OBJECT_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_MINI_OBJECT, PmfMiniObjectClass))
#define PMF_MINI_OBJECT_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MINI_OBJECT, PmfMiniObjectClass))
#define PMF_MINI_OBJECT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MINI_OBJECT, PmfMiniObject))
#define PMF_MINI_OBJECT_CAST(obj) ((PmfMiniObject *)(obj))
#define PMF_MINI_OBJECT_TYPE(obj) (G_TYPE_FROM_INSTANCE(obj))

/* Returns a new object of the same type and contents as |obj| (transfer full), writable. */
typedef PmfMiniObject *(*PmfMiniObjectCopyFunction)(const PmfMiniObject *obj);
/* Releases what |obj| holds; may revive it by taking a new reference (see above). */
typedef void (*PmfMiniObjectFinalizeFunction)(PmfMiniObject *obj);

typedef enum {
  PMF_MINI_OBJECT_FLAG_READONLY = (1 << 0),
  /* First flag bit free for subtypes. */
  PMF_MINI_OBJECT_FLAG_LAST = (1 << 4)
} PmfMiniObjectFlags;

#define PMF_MINI_OBJECT_FLAGS(obj) (PMF_MINI_OBJECT_CAST(obj)->flags)
#define PMF_MINI_OBJECT_FLAG_IS_SET(obj, flag) (!!(PMF_MINI_OBJECT_FLAGS(obj) & (flag)))
#define PMF_MINI_OBJECT_FLAG_SET(obj, flag) (PMF_MINI_OBJECT_FLAGS(obj) |= (flag))
#define PMF_MINI_OBJECT_FLAG_UNSET(obj, flag) (PMF_MINI_OBJECT_FLAGS(obj) &= ~(flag))
#define PMF_MINI_OBJECT_REFCOUNT(obj) (PMF_MINI_OBJECT_CAST(obj)->refcount)
#define PMF_MINI_OBJECT_REFCOUNT_VALUE(obj) \
  (g_atomic_int_get(&(PMF_MINI_OBJECT_CAST(obj)->refcount)))

struct _PmfMiniObject {
  GTypeInstance instance;
  /*< public >*/
  gint refcount; /* atomic */
  guint flags;   /* PmfMiniObjectFlags and the subtype's own bits */

  /*< private >*/
  gpointer _pmf_reserved;
};

struct _PmfMiniObjectClass {
  GTypeClass type_class;

  PmfMiniObjectCopyFunction copy;
  PmfMiniObjectFinalizeFunction finalize;

  /*< private >*/
  gpointer _pmf_reserved;
};

GType pmf_mini_object_get_type(void);

/* Makes an object of the instantiable subtype |type| with one reference (transfer full). */
PmfMiniObject *pmf_mini_object_new(GType type);
/* Returns a copy made by the class's copy function (transfer full). */
PmfMiniObject *pmf_mini_object_copy(const PmfMiniObject *mini_object);
/* TRUE when the caller holds the only reference and the object is not read-only. */
gboolean pmf_mini_object_is_writable(const PmfMiniObject *mini_object);
/* Takes |mini_object| (transfer full) and returns a writable object with the same contents
 * (transfer full): the object itself when it is writable, otherwise a copy. */
PmfMiniObject *pmf_mini_object_make_writable(PmfMiniObject *mini_object);

/* Takes a new reference and returns |mini_object|. */
PmfMiniObject *pmf_mini_object_ref(PmfMiniObject *mini_object);
/* Drops a reference; the last one finalizes the object (which may revive it). */
void pmf_mini_object_unref(PmfMiniObject *mini_object);
/* Makes |*olddata| point to |newdata| (transfer none, may be NULL), taking a reference to it and
 * dropping the one held on the former object. */
void pmf_mini_object_replace(PmfMiniObject **olddata, PmfMiniObject *newdata);

/* GValues holding mini-objects, and properties of mini-object types. */
#define PMF_VALUE_HOLDS_MINI_OBJECT(value) (G_VALUE_HOLDS(value, PMF_TYPE_MINI_OBJECT))

#define PMF_TYPE_PARAM_MINI_OBJECT (pmf_param_spec_mini_object_get_type())
#define PMF_IS_PARAM_SPEC_MINI_OBJECT(pspec) \
  (G_TYPE_CHECK_INSTANCE_TYPE((pspec), PMF_TYPE_PARAM_MINI_OBJECT))
#define PMF_PARAM_SPEC_MINI_OBJECT(pspec) \
  (G_TYPE_CHECK_INSTANCE_CAST((pspec), PMF_TYPE_PARAM_MINI_OBJECT, PmfParamSpecMiniObject))

typedef struct _PmfParamSpecMiniObject PmfParamSpecMiniObject;
struct _PmfParamSpecMiniObject {
  GParamSpec parent_instance;
};

GType pmf_param_spec_mini_object_get_type(void);

/* A property holding a mini-object of |object_type| (a subtype of PMF_TYPE_MINI_OBJECT). */
GParamSpec *pmf_param_spec_mini_object(const gchar *name, const gchar *nick, const gchar *blurb,
                                       GType object_type, GParamFlags flags);

/* Stores |mini_object| in |value| with a reference of its own (transfer none; may be NULL). */
void pmf_value_set_mini_object(GValue *value, PmfMiniObject *mini_object);
/* Stores |mini_object| in |value|, taking over the caller's reference (transfer full). */
void pmf_value_take_mini_object(GValue *value, PmfMiniObject *mini_object);
/* Returns the mini-object in |value| (transfer none), or NULL. */
PmfMiniObject *pmf_value_get_mini_object(const GValue *value);
/* Returns a new reference to the mini-object in |value| (transfer full), or NULL. */
PmfMiniObject *pmf_value_dup_mini_object(const GValue *value);

G_END_DECLS
