/* PmfElement: the processing block of a pipeline. An element owns pads, has a state (NULL,
 * READY, PAUSED, PLAYING) that it changes one step at a time, posts messages on its bus, and
 * may use or provide a clock.
 *
 * The class holds the element details (long name, classification, description, author) and
 * the pad templates; both are set in class set-up and inherited by subclasses, which may
 * replace a template by adding one with the same name.
 *
 * State changes: pmf_element_set_state walks from the current state to the wanted one
 * through every state in between, calling the class's change_state for each transition. A
 * transition answers SUCCESS, FAILURE, ASYNC (it completes later, as a sink that waits for
 * its first buffer: the element then calls pmf_element_continue_state) or NO_PREROLL (a
 * live source in PAUSED, which produces no data until PLAYING). Every completed step posts
 * a state-changed message (old, new, pending) on the bus. The default change_state
 * activates the pads on READY to PAUSED (source pads first, each in push mode unless its
 * activate function chooses pull) and deactivates them on PAUSED to READY and READY to NULL.
 *
 * Locks: the state lock (recursive) serialises state changes; it is taken before the
 * object lock, never after. The object lock guards the state fields, the pad lists and
 * their cookie, the bus, the clock, the base time and the start time. No signal is emitted
 * and no message posted with the object lock held.
 *
 * Threads: every function may be called from any thread unless its comment says otherwise. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfbus.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmfclock.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmferror.h>
#include <pmf/pmfevent.h>
#include <pmf/pmfformat.h>
#include <pmf/pmfindex.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfiterator.h>
#include <pmf/pmfmessage.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfpad.h>
#include <pmf/pmfpadtemplate.h>
#include <pmf/pmfquery.h>
#include <pmf/pmfstate.h>
#include <pmf/pmftaglist.h>

G_BEGIN_DECLS

typedef struct _PmfElement PmfElement;
typedef struct _PmfElementClass PmfElementClass;
typedef struct _PmfElementDetails PmfElementDetails;

/* The registry's factory type; an element class only keeps a pointer to its factory. */
typedef struct _PmfElementFactory PmfElementFactory;

#define PMF_TYPE_ELEMENT (pmf_element_get_type())
#define PMF_IS_ELEMENT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ELEMENT))
#define PMF_IS_ELEMENT_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_ELEMENT))
#define PMF_ELEMENT_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_ELEMENT, PmfElementClass))
#define PMF_ELEMENT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ELEMENT, PmfElement))
#define PMF_ELEMENT_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_ELEMENT, PmfElementClass))
#define PMF_ELEMENT_CAST(obj) ((PmfElement *)(obj))

/* Element flags, after the object's own. */
typedef enum {
  /* state changes of the parent leave the element alone */
  PMF_ELEMENT_LOCKED_STATE = (PMF_OBJECT_FLAG_LAST << 0),
  /* the element is a sink (bins count it for end of stream and preroll) */
  PMF_ELEMENT_IS_SINK = (PMF_OBJECT_FLAG_LAST << 1),
  /* the element is being removed from its parent */
  PMF_ELEMENT_UNPARENTING = (PMF_OBJECT_FLAG_LAST << 2),
  /* the element is a source */
  PMF_ELEMENT_IS_SOURCE = (PMF_OBJECT_FLAG_LAST << 3),
  /* first flag bit free for subclasses */
  PMF_ELEMENT_FLAG_LAST = (PMF_OBJECT_FLAG_LAST << 16)
} PmfElementFlags;

/* Fields read with the object lock held. */
#define PMF_ELEMENT_NAME(elem) (PMF_OBJECT_NAME(elem))
#define PMF_ELEMENT_PARENT(elem) (PMF_ELEMENT_CAST(PMF_OBJECT_PARENT(elem)))
#define PMF_ELEMENT_BUS(elem) (PMF_ELEMENT_CAST(elem)->bus)
#define PMF_ELEMENT_CLOCK(elem) (PMF_ELEMENT_CAST(elem)->clock)
#define PMF_ELEMENT_PADS(elem) (PMF_ELEMENT_CAST(elem)->pads)
#define PMF_ELEMENT_START_TIME(elem) (PMF_ELEMENT_CAST(elem)->start_time)

/* The state fields, read and written with the object lock held. */
#define PMF_STATE(elem) (PMF_ELEMENT_CAST(elem)->current_state)
#define PMF_STATE_NEXT(elem) (PMF_ELEMENT_CAST(elem)->next_state)
#define PMF_STATE_PENDING(elem) (PMF_ELEMENT_CAST(elem)->pending_state)
#define PMF_STATE_TARGET(elem) (PMF_ELEMENT_CAST(elem)->target_state)
#define PMF_STATE_RETURN(elem) (PMF_ELEMENT_CAST(elem)->last_return)

/* The state one step from |cur| towards |pending|. */
#define PMF_STATE_GET_NEXT(cur, pending) \
  ((PmfState)((cur) +                    \
              ((gint)(pending) > (gint)(cur) ? 1 : ((gint)(pending) < (gint)(cur) ? -1 : 0))))

/* The state lock, a recursive mutex held while a state change runs. */
#define PMF_STATE_GET_LOCK(elem) (PMF_ELEMENT_CAST(elem)->state_lock)
#define PMF_STATE_LOCK(elem) g_rec_mutex_lock(PMF_STATE_GET_LOCK(elem))
#define PMF_STATE_TRYLOCK(elem) g_rec_mutex_trylock(PMF_STATE_GET_LOCK(elem))
#define PMF_STATE_UNLOCK(elem) g_rec_mutex_unlock(PMF_STATE_GET_LOCK(elem))

/* The condition broadcast, after the object lock is released, when a state change completes
 * or fails; waited on with the object lock. TIMED_WAIT takes a monotonic end time in
 * microseconds (g_get_monotonic_time) and is FALSE when it passed. */
#define PMF_STATE_GET_COND(elem) (PMF_ELEMENT_CAST(elem)->state_cond)
#define PMF_STATE_WAIT(elem) g_cond_wait(PMF_STATE_GET_COND(elem), PMF_OBJECT_GET_LOCK(elem))
#define PMF_STATE_TIMED_WAIT(elem, end_time) \
  g_cond_wait_until(PMF_STATE_GET_COND(elem), PMF_OBJECT_GET_LOCK(elem), (end_time))
#define PMF_STATE_SIGNAL(elem) g_cond_signal(PMF_STATE_GET_COND(elem))
#define PMF_STATE_BROADCAST(elem) g_cond_broadcast(PMF_STATE_GET_COND(elem))

struct _PmfElement {
  PmfObject object;

  /*< public >*/
  GRecMutex *state_lock; /* see PMF_STATE_LOCK */
  GCond *state_cond;     /* see PMF_STATE_WAIT */

  /* Under the object lock: */
  guint32 state_cookie; /* changes with every new target state */
  PmfState current_state;
  PmfState next_state;    /* the state the running transition goes to, or VOID_PENDING */
  PmfState pending_state; /* the state the element is going to, or VOID_PENDING */
  PmfStateChangeReturn last_return;

  PmfBus *bus;     /* a reference, or NULL */
  PmfClock *clock; /* a reference, or NULL */
  PmfClockTimeDiff base_time;

  /* The pads, each list holding a reference (through the pad's parent link) in the order
   * the pads were added; the cookie changes with every addition and removal. */
  guint16 numpads;
  GList *pads;
  guint16 numsrcpads;
  GList *srcpads;
  guint16 numsinkpads;
  GList *sinkpads;
  guint32 pads_cookie;

  PmfState target_state;   /* the state last asked for */
  PmfClockTime start_time; /* running time when the element last paused */

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* What an element says about itself; shown by the inspection tools and kept by factories. */
struct _PmfElementDetails {
  gchar *longname;    /* "URI Decoder" */
  gchar *klass;       /* classification: "Generic/Bin/Decoder" */
  gchar *description; /* one sentence */
  gchar *author;      /* "Name <address>", several separated by ",\n" */

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfElementClass {
  PmfObjectClass parent_class;

  /*< public >*/
  PmfElementDetails details;

  /* The factory that made elements of this class, filled in by the registry; NULL for an
   * element class that no factory registered. */
  PmfElementFactory *elementfactory;

  /* The pad templates (each a reference) and their number. */
  GList *padtemplates;
  gint numpadtemplates;
  guint32 pad_templ_cookie;

  /* Signals. */
  void (*pad_added)(PmfElement *element, PmfPad *pad);
  void (*pad_removed)(PmfElement *element, PmfPad *pad);
  void (*no_more_pads)(PmfElement *element);

  /*< public >*/
  /* Virtual functions. */

  /* Makes and adds a pad for a request template; |name| may be NULL (the element picks
   * one). Returns the pad (transfer none: the element owns it) or NULL. */
  PmfPad *(*request_new_pad)(PmfElement *element, PmfPadTemplate *templ, const gchar *name);
  /* Removes a request pad made by request_new_pad. */
  void (*release_pad)(PmfElement *element, PmfPad *pad);

  /* State: the defaults are what pmf_element_get_state and pmf_element_set_state describe;
   * change_state performs one transition. */
  PmfStateChangeReturn (*get_state)(PmfElement *element, PmfState *state, PmfState *pending,
                                    PmfClockTime timeout);
  PmfStateChangeReturn (*set_state)(PmfElement *element, PmfState state);
  PmfStateChangeReturn (*change_state)(PmfElement *element, PmfStateChange transition);

  /* Takes |bus| (may be NULL); the default stores it. */
  void (*set_bus)(PmfElement *element, PmfBus *bus);

  /* Clocks: provide_clock returns the element's clock (transfer full) or NULL; set_clock
   * accepts (TRUE) or refuses the clock to use. An element that sets provide_clock
   * provides a clock; one that sets set_clock requires one. */
  PmfClock *(*provide_clock)(PmfElement *element);
  gboolean (*set_clock)(PmfElement *element, PmfClock *clock);

  /* Index: get_index returns a reference or NULL; set_index takes |index| (transfer none).
   * An element that sets set_index is indexable. */
  PmfIndex *(*get_index)(PmfElement *element);
  void (*set_index)(PmfElement *element, PmfIndex *index);

  /* Takes |event| (transfer full); TRUE when it was handled. The default pushes upstream
   * events (a seek) out of the first linked sink pad and downstream events out of the first
   * linked source pad. */
  gboolean (*send_event)(PmfElement *element, PmfEvent *event);

  /* The query types the element answers (zero-terminated, static) and the query itself.
   * The defaults ask the first source pad, else the peer of the first linked sink pad. */
  const PmfQueryType *(*get_query_types)(PmfElement *element);
  gboolean (*query)(PmfElement *element, PmfQuery *query);

  /* As request_new_pad, with the caps the caller wants on the pad (may be NULL); preferred
   * over request_new_pad when set. */
  PmfPad *(*request_new_pad_full)(PmfElement *element, PmfPadTemplate *templ, const gchar *name,
                                  const PmfCaps *caps);

  /* Called whenever the element's state changed, before the state-changed message is
   * posted; |pending| is VOID_PENDING when the change is complete. */
  void (*state_changed)(PmfElement *element, PmfState oldstate, PmfState newstate,
                        PmfState pending);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_element_get_type(void);

/* --- class set-up --------------------------------------------------------------------------- */

/* Adds |templ| to the class's templates, taking its floating reference or a new one. A
 * template with the same name template as one the class has (inherited, or added before)
 * replaces it. */
void pmf_element_class_add_pad_template(PmfElementClass *klass, PmfPadTemplate *templ);
/* Adds the template described by |static_templ|. */
void pmf_element_class_add_static_pad_template(PmfElementClass *klass,
                                               PmfStaticPadTemplate *static_templ);
/* The template whose name template is |name| ("src", "sink%d"), or NULL (transfer none). */
PmfPadTemplate *pmf_element_class_get_pad_template(PmfElementClass *element_class,
                                                   const gchar *name);
/* The templates of the class (transfer none: the list and its templates are the class's). */
GList *pmf_element_class_get_pad_template_list(PmfElementClass *element_class);

/* Sets the element details; each text is copied. */
void pmf_element_class_set_details_simple(PmfElementClass *klass, const gchar *longname,
                                          const gchar *classification, const gchar *description,
                                          const gchar *author);

/* --- pads ----------------------------------------------------------------------------------- */

/* Adds |pad| to the element, which takes over its floating reference (or takes a new one),
 * and emits "pad-added" (and "pad-created" on the pad's template). The pad keeps its
 * activation: an element adding pads while it runs activates them first. Refuses, with a
 * critical, a pad whose name the element already has, a pad that has a parent, and a pad
 * without direction. */
gboolean pmf_element_add_pad(PmfElement *element, PmfPad *pad);
/* Unlinks |pad|, removes it from the element, emits "pad-removed" and drops the element's
 * reference. Refuses, with a critical, a pad of another element. */
gboolean pmf_element_remove_pad(PmfElement *element, PmfPad *pad);
/* Emits "no-more-pads": the element will add no more sometimes pads. */
void pmf_element_no_more_pads(PmfElement *element);

/* The pad named |name| (transfer full), or NULL. */
PmfPad *pmf_element_get_static_pad(PmfElement *element, const gchar *name);
/* A new pad from a request template. |name| is a template name ("sink%d": the element
 * picks the pad's name) or a name that a request template matches ("sink3", "src_video"
 * for "src_%s"). Returns the pad (transfer full) or NULL. */
PmfPad *pmf_element_get_request_pad(PmfElement *element, const gchar *name);
/* Gives a request pad back to its element (release_pad, or removing the pad). */
void pmf_element_release_request_pad(PmfElement *element, PmfPad *pad);

/* Iterators over all pads, the source pads and the sink pads. Each step answers RESYNC when
 * pads were added or removed since the walk began. Items are new references. */
PmfIterator *pmf_element_iterate_pads(PmfElement *element);
PmfIterator *pmf_element_iterate_src_pads(PmfElement *element);
PmfIterator *pmf_element_iterate_sink_pads(PmfElement *element);

/* --- linking -------------------------------------------------------------------------------- */

/* Links a pad of |src| to a pad of |dest|. A NULL pad name picks a free pad that fits (an
 * unlinked pad with compatible caps, else a new request pad); a named pad may be a request
 * pad's name. Pads of elements in different bins are linked through ghost pads made on the
 * bins in between. With |filter| (may be NULL), the link only lets those caps through: a
 * "capsfilter" element is put between the two in their bin. */
gboolean pmf_element_link_pads(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                               const gchar *destpadname);
gboolean pmf_element_link_pads_filtered(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                                        const gchar *destpadname, PmfCaps *filter);
gboolean pmf_element_link(PmfElement *src, PmfElement *dest);
gboolean pmf_element_link_filtered(PmfElement *src, PmfElement *dest, PmfCaps *filter);
/* Links each element to the next one; the list ends with NULL. Stops at the first failure. */
gboolean pmf_element_link_many(PmfElement *element_1, PmfElement *element_2,
                               ...) G_GNUC_NULL_TERMINATED;

/* Unlinks every source pad of |src| from the pads of |dest| it is linked to. */
void pmf_element_unlink(PmfElement *src, PmfElement *dest);
/* Unlinks each element from the next one; the list ends with NULL. */
void pmf_element_unlink_many(PmfElement *element_1, PmfElement *element_2,
                             ...) G_GNUC_NULL_TERMINATED;
/* Unlinks the named pads. */
void pmf_element_unlink_pads(PmfElement *src, const gchar *srcpadname, PmfElement *dest,
                             const gchar *destpadname);

/* --- events, queries, tags ------------------------------------------------------------------ */

/* Sends |event| (transfer full) to the element through its send_event, under the state
 * lock. TRUE when it was handled. */
gboolean pmf_element_send_event(PmfElement *element, PmfEvent *event);
/* Sends a seek to |seek_pos| in |format|, to the end, at normal rate. */
gboolean pmf_element_seek_simple(PmfElement *element, PmfFormat format, PmfSeekFlags seek_flags,
                                 gint64 seek_pos);

/* The query types the element answers (zero-terminated, static; NULL when unknown). */
const PmfQueryType *pmf_element_get_query_types(PmfElement *element);
/* Asks the element |query| (transfer none: the answer is written into it). */
gboolean pmf_element_query(PmfElement *element, PmfQuery *query);
/* Position, duration and conversion queries. |format| is in-out: the format asked for, and
 * the format of the answer. */
gboolean pmf_element_query_position(PmfElement *element, PmfFormat *format, gint64 *cur);
gboolean pmf_element_query_duration(PmfElement *element, PmfFormat *format, gint64 *duration);
gboolean pmf_element_query_convert(PmfElement *element, PmfFormat src_format, gint64 src_val,
                                   PmfFormat *dest_format, gint64 *dest_val);

/* Announces tags (transfer full): a tag event is pushed out of every source pad (or out of
 * |pad| only) and a tag message is posted. */
void pmf_element_found_tags(PmfElement *element, PmfTagList *list);
void pmf_element_found_tags_for_pad(PmfElement *element, PmfPad *pad, PmfTagList *list);

/* --- messages ------------------------------------------------------------------------------- */

/* Posts |message| (transfer full) on the element's bus. FALSE, dropping the message, when
 * the element has no bus or the bus refused it. */
gboolean pmf_element_post_message(PmfElement *element, PmfMessage *message);

/* Posts an error, warning or info message (|type|) of |domain| and |code|. |text| and
 * |debug| (transfer full, may be NULL) are the user text (NULL or empty: the code's default
 * text) and the debug text; the debug text is prefixed with "file(line): function ():
 * element path:\n". Used through PMF_ELEMENT_ERROR and friends. */
void pmf_element_message_full(PmfElement *element, PmfMessageType type, GQuark domain, gint code,
                              gchar *text, gchar *debug, const gchar *file, const gchar *function,
                              gint line);

/* Posts an error, warning or info of the element from where the macro is used, and logs its
 * texts in the caller's PMF_CAT_DEFAULT (errors and warnings at the warning level). |domain| is
 * CORE, LIBRARY, RESOURCE or STREAM, |code| a code of that domain without its prefix (READ
 * for PMF_RESOURCE_ERROR_READ), |text| and |debug| printf argument lists in parentheses, or
 * (NULL):
 *   PMF_ELEMENT_ERROR (src, RESOURCE, READ, (NULL), ("system error: %s", g_strerror (err))); */
#define PMF_ELEMENT_MESSAGE_FULL_(el, type, level, kind, domain, code, text, debug)        \
  G_STMT_START {                                                                           \
    gchar *pmf_elem_text_ = _pmf_element_error_printf text;                                \
    gchar *pmf_elem_debug_ = _pmf_element_error_printf debug;                              \
    if (pmf_elem_text_)                                                                    \
      PMF_CAT_LEVEL_LOG(PMF_CAT_DEFAULT, level, el, kind ": %s", pmf_elem_text_);          \
    if (pmf_elem_debug_)                                                                   \
      PMF_CAT_LEVEL_LOG(PMF_CAT_DEFAULT, level, el, kind ": %s", pmf_elem_debug_);         \
    pmf_element_message_full(PMF_ELEMENT(el), (type), PMF_##domain##_ERROR,                \
                             PMF_##domain##_ERROR_##code, pmf_elem_text_, pmf_elem_debug_, \
                             __FILE__, PMF_FUNCTION, __LINE__);                            \
  }                                                                                        \
  G_STMT_END
#define PMF_ELEMENT_ERROR(el, domain, code, text, debug)                                           \
  PMF_ELEMENT_MESSAGE_FULL_(el, PMF_MESSAGE_ERROR, PMF_LEVEL_WARNING, "error", domain, code, text, \
                            debug)
#define PMF_ELEMENT_WARNING(el, domain, code, text, debug)                                       \
  PMF_ELEMENT_MESSAGE_FULL_(el, PMF_MESSAGE_WARNING, PMF_LEVEL_WARNING, "warning", domain, code, \
                            text, debug)
#define PMF_ELEMENT_INFO(el, domain, code, text, debug) \
  PMF_ELEMENT_MESSAGE_FULL_(el, PMF_MESSAGE_INFO, PMF_LEVEL_INFO, "info", domain, code, text, debug)

/* --- bus, clock, time, index, factory ------------------------------------------------------- */

void pmf_element_set_bus(PmfElement *element, PmfBus *bus);
/* The bus (transfer full), or NULL. */
PmfBus *pmf_element_get_bus(PmfElement *element);

/* TRUE when the element has a provide_clock / set_clock function. */
gboolean pmf_element_provides_clock(PmfElement *element);
gboolean pmf_element_requires_clock(PmfElement *element);
/* The clock the element provides (transfer full), or NULL. */
PmfClock *pmf_element_provide_clock(PmfElement *element);
/* Gives the element |clock| (may be NULL) to use; FALSE when its set_clock refused it, in
 * which case the element keeps its former clock. */
gboolean pmf_element_set_clock(PmfElement *element, PmfClock *clock);
/* The clock the element uses (transfer full), or NULL. */
PmfClock *pmf_element_get_clock(PmfElement *element);

/* The clock time that is running time 0 for the element. */
void pmf_element_set_base_time(PmfElement *element, PmfClockTime time);
PmfClockTime pmf_element_get_base_time(PmfElement *element);
/* The running time at which the element last paused (PMF_CLOCK_TIME_NONE: the pipeline
 * keeps no running time for it). */
void pmf_element_set_start_time(PmfElement *element, PmfClockTime time);
PmfClockTime pmf_element_get_start_time(PmfElement *element);

gboolean pmf_element_is_indexable(PmfElement *element);
void pmf_element_set_index(PmfElement *element, PmfIndex *index);
/* The index (transfer full), or NULL. */
PmfIndex *pmf_element_get_index(PmfElement *element);

/* The factory that made the element (transfer none), or NULL. */
PmfElementFactory *pmf_element_get_factory(PmfElement *element);

/* --- states --------------------------------------------------------------------------------- */

/* Asks the element to go to |state|. Returns SUCCESS when it got there, ASYNC when it gets
 * there later (wait with pmf_element_get_state), NO_PREROLL when it got there but produces
 * no data in PAUSED, FAILURE when a transition failed. Takes the state lock. */
PmfStateChangeReturn pmf_element_set_state(PmfElement *element, PmfState state);
/* The current state and the pending one (VOID_PENDING when none); both may be NULL. While
 * an asynchronous change runs, waits for it up to |timeout| (PMF_CLOCK_TIME_NONE: without
 * limit, 0: not at all); returns ASYNC when it is still running, SUCCESS when it completed,
 * NO_PREROLL for a live element in PAUSED, FAILURE when it failed or another change
 * interrupted it. */
PmfStateChangeReturn pmf_element_get_state(PmfElement *element, PmfState *state, PmfState *pending,
                                           PmfClockTime timeout);
/* Commits the running transition with |ret| and goes on to the next step towards the
 * pending state, if any; an element whose transition answered ASYNC calls it when the
 * transition is done. Posts the state-changed message. Returns the result of the rest. */
PmfStateChangeReturn pmf_element_continue_state(PmfElement *element, PmfStateChangeReturn ret);
/* Marks the running asynchronous change as failed and wakes pmf_element_get_state. */
void pmf_element_abort_state(PmfElement *element);
/* The element lost its state (a sink lost its preroll after a flush): it is in PAUSED (at
 * most) with an asynchronous change pending back to it; posts a state-changed and an
 * async-start message asking for a new base time. Does nothing after a failure. */
void pmf_element_lost_state(PmfElement *element);

/* Locked state: state changes of the parent leave a locked element alone. Returns TRUE
 * when the flag changed. */
gboolean pmf_element_set_locked_state(PmfElement *element, gboolean locked_state);
gboolean pmf_element_is_locked_state(PmfElement *element);
/* Sets the element to the state its parent is in, or going to. FALSE when it has no parent
 * or the change failed. */
gboolean pmf_element_sync_state_with_parent(PmfElement *element);

G_END_DECLS
