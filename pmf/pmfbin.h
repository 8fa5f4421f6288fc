/* PmfBin: an element that contains other elements and acts on them as one.
 *
 * A bin owns its children: adding takes over the child's floating reference, removing drops
 * the bin's reference. Setting the bin's state sets the state of every child, sinks first and
 * then upstream (so that an element starts producing only once what it feeds is ready); the
 * bin's result follows from its children's: FAILURE when one fails, NO_PREROLL when one is
 * live, ASYNC while one is still prerolling, SUCCESS otherwise.
 *
 * Children post their messages on the bin's child bus, where handle_message sees them in the
 * posting thread. The default handler keeps what the bin reports for all children together
 * and passes everything else, unchanged, to the bin's own bus (so to the parent bin or the
 * application):
 *   - end of stream: one "eos" from the bin once every sink child has posted one;
 *   - async-start / async-done: the bin is asynchronous while a child prerolls. A bin that
 *     was done (PAUSED or PLAYING) and sees a child start prerolling again goes back to
 *     PAUSED and completes once every child is done; it tells its parent with async-start and
 *     async-done of its own;
 *   - segment-start / segment-done: one segment-done from the bin once every child that
 *     started a segment has finished it;
 *   - clock-provide / clock-lost make the bin choose its clock provider again.
 * With "message-forward" the messages the bin keeps are also passed up, each wrapped in an
 * element message whose structure is named "PmfBinForwarded" with the original in its
 * field "message".
 *
 * Locks: the object lock guards the children list, its cookie and count, the clock choice
 * and the messages the bin keeps. It is never held while calling into a child, posting a
 * message or emitting a signal.
 *
 * Threads: every function may be called from any thread. handle_message runs in the thread
 * that posted the message. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfbus.h>
#include <pmf/pmfelement.h>
#include <pmf/pmfiterator.h>
#include <pmf/pmfmessage.h>
#include <pmf/pmfpad.h>

G_BEGIN_DECLS

typedef struct _PmfBin PmfBin;
typedef struct _PmfBinClass PmfBinClass;
typedef struct _PmfBinPrivate PmfBinPrivate;

#define PMF_TYPE_BIN (pmf_bin_get_type())
#define PMF_IS_BIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BIN))
#define PMF_IS_BIN_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_BIN))
#define PMF_BIN_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BIN, PmfBinClass))
#define PMF_BIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BIN, PmfBin))
#define PMF_BIN_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BIN, PmfBinClass))
#define PMF_BIN_CAST(obj) ((PmfBin *)(obj))

/* Bin flags, after the element's own. */
typedef enum {
  /* first flag bit free for subclasses */
  PMF_BIN_FLAG_LAST = (PMF_ELEMENT_FLAG_LAST << 5)
} PmfBinFlags;

/* Fields read with the object lock held. */
#define PMF_BIN_NUMCHILDREN(bin) (PMF_BIN_CAST(bin)->numchildren)
#define PMF_BIN_CHILDREN(bin) (PMF_BIN_CAST(bin)->children)
#define PMF_BIN_CHILDREN_COOKIE(bin) (PMF_BIN_CAST(bin)->children_cookie)

struct _PmfBin {
  PmfElement element;

  /*< public >*/
  /* Under the object lock: the children, newest first, each holding the reference the bin
   * took (through the child's parent link); the cookie changes with every addition and
   * removal. */
  gint numchildren;
  GList *children;
  guint32 children_cookie;

  /* The bus the children post on (a reference, set at creation). */
  PmfBus *child_bus;

  /* Under the object lock: the clock the children provide and the child that provides it
   * (references, or NULL), chosen again when clock_dirty is set. */
  gboolean clock_dirty;
  PmfClock *provided_clock;
  PmfElement *clock_provider;

  /*< private >*/
  PmfBinPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBinClass {
  PmfElementClass parent_class;

  /* Signals "element-added" and "element-removed". */
  void (*element_added)(PmfBin *bin, PmfElement *child);
  void (*element_removed)(PmfBin *bin, PmfElement *child);

  /*< public >*/
  /* Virtual functions. */

  /* Adds and removes a child; what pmf_bin_add and pmf_bin_remove describe. */
  gboolean (*add_element)(PmfBin *bin, PmfElement *element);
  gboolean (*remove_element)(PmfBin *bin, PmfElement *element);

  /* Handles a message a child posted (transfer full), in the posting thread. Subclasses
   * that look at some messages chain up for the others (and may hand the parent class
   * messages of their own, such as async-start and async-done). */
  void (*handle_message)(PmfBin *bin, PmfMessage *message);

  /* Computes the latency of the bin and configures its sinks with it; the default is
   * pmf_bin_recalculate_latency's. TRUE on success. */
  gboolean (*do_latency)(PmfBin *bin);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_bin_get_type(void);

/* A new, empty bin named |name| (NULL: a unique default name). Transfer floating. */
PmfElement *pmf_bin_new(const gchar *name);

/* Adds |element| to |bin|, which takes over its floating reference (or takes a new one),
 * gives it the bin's bus, clock and base time, and emits "element-added". Refuses, with a
 * critical, an element that already has a parent (or is the bin itself) and an element
 * whose name a child of the bin already has. */
gboolean pmf_bin_add(PmfBin *bin, PmfElement *element);
/* Adds each element in turn; the list ends with NULL. */
void pmf_bin_add_many(PmfBin *bin, PmfElement *element_1, ...) G_GNUC_NULL_TERMINATED;

/* Unlinks the pads of |element|, takes it out of |bin|, emits "element-removed" and drops
 * the bin's reference (keep one of your own to go on using it). Refuses, with a critical,
 * an element that is not a child of |bin|. The element keeps its state: set it to NULL
 * before dropping the last reference. */
gboolean pmf_bin_remove(PmfBin *bin, PmfElement *element);
/* Removes each element in turn; the list ends with NULL. */
void pmf_bin_remove_many(PmfBin *bin, PmfElement *element_1, ...) G_GNUC_NULL_TERMINATED;

/* The child named |name|, looked for in |bin| and all bins inside it (transfer full), or
 * NULL. */
PmfElement *pmf_bin_get_by_name(PmfBin *bin, const gchar *name);
/* As pmf_bin_get_by_name, then in the parent bins of |bin| in turn. */
PmfElement *pmf_bin_get_by_name_recurse_up(PmfBin *bin, const gchar *name);
/* The first element in |bin| or the bins inside it that implements the interface
 * |iface| (transfer full), or NULL. */
PmfElement *pmf_bin_get_by_interface(PmfBin *bin, GType iface);

/* Iterators over the children, each item a new reference. Every step answers RESYNC when
 * children were added or removed since the walk began.
 *   elements: the direct children;
 *   recurse: the children and, after each bin among them, everything inside it;
 *   sinks: the children flagged PMF_ELEMENT_IS_SINK (sinks, and bins holding sinks);
 *   sources: the children flagged PMF_ELEMENT_IS_SOURCE or without sink pads;
 *   sorted: the children in the order state changes reach them: sinks first, then each
 *     element after every element it feeds (in a loop, the one feeding fewest waiting
 *     elements next);
 *   all_by_interface: as recurse, keeping the elements that implement |iface|. */
PmfIterator *pmf_bin_iterate_elements(PmfBin *bin);
PmfIterator *pmf_bin_iterate_recurse(PmfBin *bin);
PmfIterator *pmf_bin_iterate_sinks(PmfBin *bin);
PmfIterator *pmf_bin_iterate_sources(PmfBin *bin);
PmfIterator *pmf_bin_iterate_sorted(PmfBin *bin);
PmfIterator *pmf_bin_iterate_all_by_interface(PmfBin *bin, GType iface);

/* An unlinked pad of |direction| on one of the children (transfer full), or NULL. */
PmfPad *pmf_bin_find_unlinked_pad(PmfBin *bin, PmfPadDirection direction);

/* Asks the sinks for their latency and, when the bin is live, sends them a latency event
 * with the largest minimum latency of the live sinks, so that they all render in step.
 * Posts a warning when that latency exceeds what some element can buffer. Runs through
 * the do_latency class function; a bin that is its own top level does it on its way to
 * PLAYING, and the application calls it on a latency message. TRUE on success. */
gboolean pmf_bin_recalculate_latency(PmfBin *bin);

G_END_DECLS
