/* PmfPad: the point where an element sends or receives data, events and queries.
 *
 * A source pad links to exactly one sink pad, its peer. Downstream, buffers go out through
 * pmf_pad_push (push mode, the upstream element drives) or are asked for with
 * pmf_pad_pull_range (pull mode, the downstream element drives); events travel both ways
 * and queries ask a neighbour. What a pad does with what it receives is decided by the
 * functions its element installs (chain, getrange, event, query, ...); each has a default
 * where the framework knows one.
 *
 * Caps negotiation: a pad answers what it can carry through its getcaps function (by
 * default its template caps), checks a format through its acceptcaps function and is told
 * the format with its setcaps function. A buffer whose caps differ from those of the pad
 * that receives it makes that pad's caps change first; a refusal makes the push or pull
 * fail with PMF_FLOW_NOT_NEGOTIATED.
 *
 * Activation: a pad takes part in data flow only while active, in push or pull mode. An
 * inactive pad is flushing: pushes, pulls and serialized events on it return
 * PMF_FLOW_WRONG_STATE / FALSE at once, as they do between a flush-start and a flush-stop.
 *
 * Stream lock: a recursive lock held by every streaming function while data or a
 * serialized event passes the pad (chain, getrange, the task's loop). Another thread that
 * takes it knows no data passes; flushing seeks take it after flush-start.
 *
 * Blocking: a blocked pad holds back the next buffer or downstream serialized event pushed
 * through it in the streaming thread that pushes it, after calling the block callback in
 * that thread; unblocking lets that thread carry on. Flushing releases a held thread at
 * once with PMF_FLOW_WRONG_STATE.
 *
 * Probes: handlers of the "have-data" signal (detail "buffer" or "event") see each buffer
 * or event passing the pad in the streaming thread, and drop it by returning FALSE.
 *
 * Threads: fields are read and written with the object lock held unless told otherwise;
 * functions say which thread calls them. No pad function is called while a pad's object
 * lock is held. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfbuffer.h>
#include <pmf/pmfbufferlist.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmfevent.h>
#include <pmf/pmfflow.h>
#include <pmf/pmfformat.h>
#include <pmf/pmfiterator.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfpadtemplate.h>
#include <pmf/pmfquery.h>
#include <pmf/pmfrecmutex.h>
#include <pmf/pmftask.h>

G_BEGIN_DECLS

typedef struct _PmfElement PmfElement;
typedef struct _PmfPadClass PmfPadClass;
typedef struct _PmfPadPrivate PmfPadPrivate;

extern GType _pmf_pad_type;
#define PMF_TYPE_PAD PMF_CACHED_TYPE(_pmf_pad_type, pmf_pad_get_type)
#define PMF_PAD(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PAD, PmfPad))
#define PMF_PAD_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PAD, PmfPadClass))
#define PMF_IS_PAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PAD))
#define PMF_IS_PAD_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PAD))
#define PMF_PAD_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_PAD, PmfPadClass))
#define PMF_PAD_CAST(obj) ((PmfPad *)(obj))

/* Results of linking; below PMF_PAD_LINK_OK is a failure. */
typedef enum {
  PMF_PAD_LINK_OK = 0,               /* linked */
  PMF_PAD_LINK_WRONG_HIERARCHY = -1, /* the pads' elements have no common parent */
  PMF_PAD_LINK_WAS_LINKED = -2,      /* a pad was linked already */
  PMF_PAD_LINK_WRONG_DIRECTION = -3, /* not a source pad and a sink pad */
  PMF_PAD_LINK_NOFORMAT = -4,        /* the pads have no format in common */
  PMF_PAD_LINK_NOSCHED = -5,         /* the pads cannot work in the same scheduling mode */
  PMF_PAD_LINK_REFUSED = -6          /* a link function refused the link */
} PmfPadLinkReturn;

#define PMF_TYPE_PAD_LINK_RETURN (pmf_pad_link_return_get_type())
GType pmf_pad_link_return_get_type(void);

#define PMF_PAD_LINK_FAILED(ret) ((ret) < PMF_PAD_LINK_OK)
#define PMF_PAD_LINK_SUCCESSFUL(ret) ((ret) >= PMF_PAD_LINK_OK)

/* What pmf_pad_link_full checks before linking. Leaving checks out is for callers that
 * know the answer already; it makes linking cheaper, never more permissive in flow. */
typedef enum {
  PMF_PAD_LINK_CHECK_NOTHING = 0,
  PMF_PAD_LINK_CHECK_HIERARCHY = 1 << 0,     /* the elements have the same parent */
  PMF_PAD_LINK_CHECK_TEMPLATE_CAPS = 1 << 1, /* the template caps intersect */
  PMF_PAD_LINK_CHECK_CAPS = 1 << 2           /* the pads' current getcaps intersect */
} PmfPadLinkCheck;

#define PMF_TYPE_PAD_LINK_CHECK (pmf_pad_link_check_get_type())
GType pmf_pad_link_check_get_type(void);

/* What pmf_pad_link checks. */
#define PMF_PAD_LINK_CHECK_DEFAULT \
  ((PmfPadLinkCheck)(PMF_PAD_LINK_CHECK_HIERARCHY | PMF_PAD_LINK_CHECK_CAPS))

/* Scheduling mode of an active pad. */
typedef enum {
  PMF_ACTIVATE_NONE = 0, /* inactive */
  PMF_ACTIVATE_PUSH = 1,
  PMF_ACTIVATE_PULL = 2
} PmfActivateMode;

#define PMF_TYPE_ACTIVATE_MODE (pmf_activate_mode_get_type())
GType pmf_activate_mode_get_type(void);

/* Pad flags, after the object's. */
typedef enum {
  PMF_PAD_BLOCKED = PMF_OBJECT_FLAG_LAST << 0,    /* data flow is to stop at the pad */
  PMF_PAD_FLUSHING = PMF_OBJECT_FLAG_LAST << 1,   /* inactive, or between flush start/stop */
  PMF_PAD_IN_GETCAPS = PMF_OBJECT_FLAG_LAST << 2, /* the getcaps function runs */
  PMF_PAD_IN_SETCAPS = PMF_OBJECT_FLAG_LAST << 3, /* the setcaps function runs */
  PMF_PAD_BLOCKING = PMF_OBJECT_FLAG_LAST << 4,   /* a streaming thread is held at the pad */
  PMF_PAD_FLAG_LAST = PMF_OBJECT_FLAG_LAST << 8
} PmfPadFlags;

#define PMF_TYPE_PAD_FLAGS (pmf_pad_flags_get_type())
GType pmf_pad_flags_get_type(void);

/* Pad functions. Each is called without the pad's object lock; streaming ones (chain,
 * chain list, getrange, serialized events) with the pad's stream lock held. Functions that
 * receive a buffer, buffer list or event own it. */

/* Activates the pad in the scheduling mode it chooses, by default push mode. */
typedef gboolean (*PmfPadActivateFunction)(PmfPad *pad);
/* Prepares (|active| TRUE) or ends push or pull mode. */
typedef gboolean (*PmfPadActivateModeFunction)(PmfPad *pad, gboolean active);
/* Receives a buffer pushed on a sink pad. */
typedef PmfFlowReturn (*PmfPadChainFunction)(PmfPad *pad, PmfBuffer *buffer);
/* Receives a buffer list pushed on a sink pad. */
typedef PmfFlowReturn (*PmfPadChainListFunction)(PmfPad *pad, PmfBufferList *list);
/* Gives |length| bytes from |offset| of a source pad in pull mode, in |*buffer| (transfer
 * full); any other result than OK leaves |*buffer| unset. */
typedef PmfFlowReturn (*PmfPadGetRangeFunction)(PmfPad *pad, guint64 offset, guint length,
                                                PmfBuffer **buffer);
/* Whether a source pad can work in pull mode with random access. */
typedef gboolean (*PmfPadCheckGetRangeFunction)(PmfPad *pad);
/* Handles an event; TRUE when it was handled. */
typedef gboolean (*PmfPadEventFunction)(PmfPad *pad, PmfEvent *event);
/* Answers a query (transfer none: the caller keeps it); TRUE when answered. */
typedef gboolean (*PmfPadQueryFunction)(PmfPad *pad, PmfQuery *query);
/* The queries the pad answers, a list ending in 0 (static, owned by the element). */
typedef const PmfQueryType *(*PmfPadQueryTypeFunction)(PmfPad *pad);
/* An iterator over the pads of the same element that data and events through |pad| go
 * to or come from (transfer full). */
typedef PmfIterator *(*PmfPadIterIntLinkFunction)(PmfPad *pad);
/* Told that |pad| is being linked to |peer|; may refuse with a failure result. */
typedef PmfPadLinkReturn (*PmfPadLinkFunction)(PmfPad *pad, PmfPad *peer);
/* Told that |pad| is being unlinked. */
typedef void (*PmfPadUnlinkFunction)(PmfPad *pad);
/* The caps the pad can carry now (transfer full). */
typedef PmfCaps *(*PmfPadGetCapsFunction)(PmfPad *pad);
/* Configures the element for |caps| (transfer none); FALSE refuses them. */
typedef gboolean (*PmfPadSetCapsFunction)(PmfPad *pad, PmfCaps *caps);
/* Whether the pad would accept |caps| (transfer none). */
typedef gboolean (*PmfPadAcceptCapsFunction)(PmfPad *pad, PmfCaps *caps);
/* Narrows the writable |caps| down to a fixed format of the element's liking. */
typedef void (*PmfPadFixateCapsFunction)(PmfPad *pad, PmfCaps *caps);
/* Allocates a buffer of |size| bytes for data with |caps| to be pushed to |pad| (a sink
 * pad) at |offset|, in |*buf| (transfer full). */
typedef PmfFlowReturn (*PmfPadBufferAllocFunction)(PmfPad *pad, guint64 offset, guint size,
                                                   PmfCaps *caps, PmfBuffer **buf);
/* Called in the blocked streaming thread when the pad gets blocked (|blocked| TRUE), and
 * when an asynchronous unblock is done (FALSE). */
typedef void (*PmfPadBlockCallback)(PmfPad *pad, gboolean blocked, gpointer user_data);

/* Fields, read and written with the object lock held unless told otherwise. */
#define PMF_PAD_NAME(pad) (PMF_OBJECT_NAME(pad))
/* The element the pad belongs to (not a reference). */
#define PMF_PAD_PARENT(pad) ((PmfElement *)(PMF_OBJECT_PARENT(pad)))
#define PMF_PAD_ELEMENT_PRIVATE(pad) (PMF_PAD_CAST(pad)->element_private)
#define PMF_PAD_PAD_TEMPLATE(pad) (PMF_PAD_CAST(pad)->padtemplate)
/* Set at creation, read without lock. */
#define PMF_PAD_DIRECTION(pad) (PMF_PAD_CAST(pad)->direction)
#define PMF_PAD_TASK(pad) (PMF_PAD_CAST(pad)->task)
#define PMF_PAD_ACTIVATE_MODE(pad) (PMF_PAD_CAST(pad)->mode)
#define PMF_PAD_PEER(pad) (PMF_PAD_CAST(pad)->peer)
/* The current caps (not a reference). */
#define PMF_PAD_CAPS(pad) (PMF_PAD_CAST(pad)->caps)

#define PMF_PAD_ACTIVATEFUNC(pad) (PMF_PAD_CAST(pad)->activatefunc)
#define PMF_PAD_ACTIVATEPUSHFUNC(pad) (PMF_PAD_CAST(pad)->activatepushfunc)
#define PMF_PAD_ACTIVATEPULLFUNC(pad) (PMF_PAD_CAST(pad)->activatepullfunc)
#define PMF_PAD_CHAINFUNC(pad) (PMF_PAD_CAST(pad)->chainfunc)
#define PMF_PAD_CHAINLISTFUNC(pad) (PMF_PAD_CAST(pad)->chainlistfunc)
#define PMF_PAD_GETRANGEFUNC(pad) (PMF_PAD_CAST(pad)->getrangefunc)
#define PMF_PAD_CHECKGETRANGEFUNC(pad) (PMF_PAD_CAST(pad)->checkgetrangefunc)
#define PMF_PAD_EVENTFUNC(pad) (PMF_PAD_CAST(pad)->eventfunc)
#define PMF_PAD_QUERYFUNC(pad) (PMF_PAD_CAST(pad)->queryfunc)
#define PMF_PAD_QUERYTYPEFUNC(pad) (PMF_PAD_CAST(pad)->querytypefunc)
#define PMF_PAD_ITERINTLINKFUNC(pad) (PMF_PAD_CAST(pad)->iterintlinkfunc)
#define PMF_PAD_LINKFUNC(pad) (PMF_PAD_CAST(pad)->linkfunc)
#define PMF_PAD_UNLINKFUNC(pad) (PMF_PAD_CAST(pad)->unlinkfunc)
#define PMF_PAD_GETCAPSFUNC(pad) (PMF_PAD_CAST(pad)->getcapsfunc)
#define PMF_PAD_SETCAPSFUNC(pad) (PMF_PAD_CAST(pad)->setcapsfunc)
#define PMF_PAD_ACCEPTCAPSFUNC(pad) (PMF_PAD_CAST(pad)->acceptcapsfunc)
#define PMF_PAD_FIXATECAPSFUNC(pad) (PMF_PAD_CAST(pad)->fixatecapsfunc)
#define PMF_PAD_BUFFERALLOCFUNC(pad) (PMF_PAD_CAST(pad)->bufferallocfunc)

#define PMF_PAD_IS_SRC(pad) (PMF_PAD_DIRECTION(pad) == PMF_PAD_SRC)
#define PMF_PAD_IS_SINK(pad) (PMF_PAD_DIRECTION(pad) == PMF_PAD_SINK)
#define PMF_PAD_IS_LINKED(pad) (PMF_PAD_PEER(pad) != NULL)
#define PMF_PAD_IS_ACTIVE(pad) (PMF_PAD_ACTIVATE_MODE(pad) != PMF_ACTIVATE_NONE)
#define PMF_PAD_IS_BLOCKED(pad) (PMF_OBJECT_FLAG_IS_SET(pad, PMF_PAD_BLOCKED))
#define PMF_PAD_IS_BLOCKING(pad) (PMF_OBJECT_FLAG_IS_SET(pad, PMF_PAD_BLOCKING))
#define PMF_PAD_IS_FLUSHING(pad) (PMF_OBJECT_FLAG_IS_SET(pad, PMF_PAD_FLUSHING))
#define PMF_PAD_IS_IN_GETCAPS(pad) (PMF_OBJECT_FLAG_IS_SET(pad, PMF_PAD_IN_GETCAPS))
#define PMF_PAD_IS_IN_SETCAPS(pad) (PMF_OBJECT_FLAG_IS_SET(pad, PMF_PAD_IN_SETCAPS))
#define PMF_PAD_SET_FLUSHING(pad) (PMF_OBJECT_FLAG_SET(pad, PMF_PAD_FLUSHING))
#define PMF_PAD_UNSET_FLUSHING(pad) (PMF_OBJECT_FLAG_UNSET(pad, PMF_PAD_FLUSHING))

/* The stream lock (recursive). */
#define PMF_PAD_GET_STREAM_LOCK(pad) (PMF_PAD_CAST(pad)->stream_rec_lock)
#define PMF_PAD_STREAM_LOCK(pad) pmf_rec_mutex_lock(PMF_PAD_GET_STREAM_LOCK(pad))
#define PMF_PAD_STREAM_TRYLOCK(pad) pmf_rec_mutex_trylock(PMF_PAD_GET_STREAM_LOCK(pad))
#define PMF_PAD_STREAM_UNLOCK(pad) pmf_rec_mutex_unlock(PMF_PAD_GET_STREAM_LOCK(pad))

/* The condition a blocked streaming thread waits on, with the object lock, and that is
 * signalled when a block changes. */
#define PMF_PAD_BLOCK_GET_COND(pad) (PMF_PAD_CAST(pad)->block_cond)
#define PMF_PAD_BLOCK_WAIT(pad) g_cond_wait(PMF_PAD_BLOCK_GET_COND(pad), PMF_OBJECT_GET_LOCK(pad))
#define PMF_PAD_BLOCK_SIGNAL(pad) g_cond_signal(PMF_PAD_BLOCK_GET_COND(pad))
#define PMF_PAD_BLOCK_BROADCAST(pad) g_cond_broadcast(PMF_PAD_BLOCK_GET_COND(pad))

struct _PmfPad {
  PmfObject object;

  /*< public >*/
  gpointer element_private;    /* the element's own data, see pmf_pad_set_element_private */
  PmfPadTemplate *padtemplate; /* a reference, or NULL */
  PmfPadDirection direction;   /* set at creation */

  PmfRecMutex *stream_rec_lock; /* the stream lock */
  PmfTask *task;                /* the pad's task (a reference) or NULL */

  GCond *block_cond; /* see PMF_PAD_BLOCK_GET_COND */

  PmfActivateMode mode; /* current scheduling mode */
  PmfPad *peer;         /* the linked pad; the link holds a reference to the sink pad */
  PmfCaps *caps;        /* current caps (a reference) or NULL */

  PmfPadActivateFunction activatefunc;
  PmfPadActivateModeFunction activatepushfunc;
  PmfPadActivateModeFunction activatepullfunc;
  PmfPadChainFunction chainfunc;
  PmfPadChainListFunction chainlistfunc;
  PmfPadGetRangeFunction getrangefunc;
  PmfPadCheckGetRangeFunction checkgetrangefunc;
  PmfPadEventFunction eventfunc;
  PmfPadQueryFunction queryfunc;
  PmfPadQueryTypeFunction querytypefunc;
  PmfPadIterIntLinkFunction iterintlinkfunc;
  PmfPadLinkFunction linkfunc;
  PmfPadUnlinkFunction unlinkfunc;
  PmfPadGetCapsFunction getcapsfunc;
  PmfPadSetCapsFunction setcapsfunc;
  PmfPadAcceptCapsFunction acceptcapsfunc;
  PmfPadFixateCapsFunction fixatecapsfunc;
  PmfPadBufferAllocFunction bufferallocfunc;

  /*< private >*/
  PmfPadPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfPadClass {
  PmfObjectClass parent_class;

  /* signals */
  void (*linked)(PmfPad *pad, PmfPad *peer);
  void (*unlinked)(PmfPad *pad, PmfPad *peer);
  void (*request_link)(PmfPad *pad);
  gboolean (*have_data)(PmfPad *pad, PmfMiniObject *data);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_pad_get_type(void);

/* Creation (each returns a floating reference). A pad from a template takes the
 * template's direction and keeps a reference to it; a NULL name gives a unique default
 * name. */
PmfPad *pmf_pad_new(const gchar *name, PmfPadDirection direction);
PmfPad *pmf_pad_new_from_template(PmfPadTemplate *templ, const gchar *name);
PmfPad *pmf_pad_new_from_static_template(PmfStaticPadTemplate *templ, const gchar *name);

PmfPadDirection pmf_pad_get_direction(PmfPad *pad);
/* The template (transfer full) or NULL. */
PmfPadTemplate *pmf_pad_get_pad_template(PmfPad *pad);
/* The element the pad belongs to (transfer full) or NULL. */
PmfElement *pmf_pad_get_parent_element(PmfPad *pad);

/* A pointer for the element's own use, not touched by the framework. */
void pmf_pad_set_element_private(PmfPad *pad, gpointer priv);
gpointer pmf_pad_get_element_private(PmfPad *pad);

/* Installing the pad functions (application or element thread, before the pad is active).
 * Setting NULL restores the default where one exists. */
void pmf_pad_set_activate_function(PmfPad *pad, PmfPadActivateFunction activate);
void pmf_pad_set_activatepush_function(PmfPad *pad, PmfPadActivateModeFunction activatepush);
void pmf_pad_set_activatepull_function(PmfPad *pad, PmfPadActivateModeFunction activatepull);
void pmf_pad_set_chain_function(PmfPad *pad, PmfPadChainFunction chain);
void pmf_pad_set_chain_list_function(PmfPad *pad, PmfPadChainListFunction chainlist);
void pmf_pad_set_getrange_function(PmfPad *pad, PmfPadGetRangeFunction get);
void pmf_pad_set_checkgetrange_function(PmfPad *pad, PmfPadCheckGetRangeFunction check);
void pmf_pad_set_event_function(PmfPad *pad, PmfPadEventFunction event);
void pmf_pad_set_query_function(PmfPad *pad, PmfPadQueryFunction query);
void pmf_pad_set_query_type_function(PmfPad *pad, PmfPadQueryTypeFunction type_func);
void pmf_pad_set_iterate_internal_links_function(PmfPad *pad,
                                                 PmfPadIterIntLinkFunction iterintlink);
void pmf_pad_set_link_function(PmfPad *pad, PmfPadLinkFunction link);
void pmf_pad_set_unlink_function(PmfPad *pad, PmfPadUnlinkFunction unlink);
void pmf_pad_set_getcaps_function(PmfPad *pad, PmfPadGetCapsFunction getcaps);
void pmf_pad_set_setcaps_function(PmfPad *pad, PmfPadSetCapsFunction setcaps);
void pmf_pad_set_acceptcaps_function(PmfPad *pad, PmfPadAcceptCapsFunction acceptcaps);
void pmf_pad_set_fixatecaps_function(PmfPad *pad, PmfPadFixateCapsFunction fixatecaps);
void pmf_pad_set_bufferalloc_function(PmfPad *pad, PmfPadBufferAllocFunction bufalloc);

/* Activation. pmf_pad_set_active activates a pad through its activate function (by
 * default push mode) or deactivates it in its current mode. pmf_pad_activate_push and
 * pmf_pad_activate_pull switch to or leave one mode: activating a sink pad in pull mode
 * first activates its peer in pull mode, deactivating does the same; a pad that leaves its
 * mode becomes flushing and its streaming thread is released before its mode function
 * ends it. Elements call these while changing state (application thread). */
gboolean pmf_pad_set_active(PmfPad *pad, gboolean active);
gboolean pmf_pad_is_active(PmfPad *pad);
gboolean pmf_pad_activate_push(PmfPad *pad, gboolean active);
gboolean pmf_pad_activate_pull(PmfPad *pad, gboolean active);

/* Linking (application thread, or a streaming thread in a block callback). pmf_pad_link
 * checks the default set (hierarchy and caps), pmf_pad_link_full the given ones; direction
 * and existing links are always checked, then each pad's link function. Emits "linked" on
 * both pads. pmf_pad_unlink undoes the link of |srcpad| to |sinkpad| (FALSE when they are
 * not linked), calls the unlink functions and emits "unlinked" on both. */
PmfPadLinkReturn pmf_pad_link(PmfPad *srcpad, PmfPad *sinkpad);
PmfPadLinkReturn pmf_pad_link_full(PmfPad *srcpad, PmfPad *sinkpad, PmfPadLinkCheck flags);
gboolean pmf_pad_unlink(PmfPad *srcpad, PmfPad *sinkpad);
/* Whether pmf_pad_link would succeed now (without linking). */
gboolean pmf_pad_can_link(PmfPad *srcpad, PmfPad *sinkpad);
gboolean pmf_pad_is_linked(PmfPad *pad);
/* The peer (transfer full) or NULL. */
PmfPad *pmf_pad_get_peer(PmfPad *pad);

/* Caps. Any thread.
 * get_caps: what the pad can carry now, from its getcaps function, else its template
 *   caps, else its current caps, else ANY (transfer full, writable); the _reffed forms
 *   may return a shared reference, to be treated as read-only.
 * peer_get_caps: the peer's get caps, NULL when unlinked.
 * get_allowed_caps: the intersection of the pad's and its peer's caps, NULL unlinked.
 * get_negotiated_caps: the current caps when linked, else NULL.
 * accept_caps: the acceptcaps function's answer, by default whether |caps| intersect the
 *   pad's get caps; peer_accept_caps asks the peer (TRUE when unlinked).
 * set_caps: sets the current caps (transfer none; NULL clears), calling the setcaps
 *   function when they change; FALSE when the pad refuses them or they are not fixed.
 * fixate_caps: lets the fixatecaps function narrow the writable |caps|.
 * get_pad_template_caps: the template's caps, or ANY (transfer none, do not unref). */
PmfCaps *pmf_pad_get_caps(PmfPad *pad);
PmfCaps *pmf_pad_get_caps_reffed(PmfPad *pad);
PmfCaps *pmf_pad_peer_get_caps(PmfPad *pad);
PmfCaps *pmf_pad_peer_get_caps_reffed(PmfPad *pad);
PmfCaps *pmf_pad_get_allowed_caps(PmfPad *pad);
PmfCaps *pmf_pad_get_negotiated_caps(PmfPad *pad);
gboolean pmf_pad_accept_caps(PmfPad *pad, PmfCaps *caps);
gboolean pmf_pad_peer_accept_caps(PmfPad *pad, PmfCaps *caps);
gboolean pmf_pad_set_caps(PmfPad *pad, PmfCaps *caps);
void pmf_pad_fixate_caps(PmfPad *pad, PmfCaps *caps);
const PmfCaps *pmf_pad_get_pad_template_caps(PmfPad *pad);

/* Makes the pad's caps fixed: once set, its get caps answers its current caps (until then
 * its template caps). */
void pmf_pad_use_fixed_caps(PmfPad *pad);
/* Getcaps and setcaps functions for elements whose caps pass through unchanged: getcaps
 * answers the intersection of the peer caps of the pads internally linked to |pad| with
 * |pad|'s template caps; setcaps sets |caps| on each internally linked pad and succeeds
 * only when all of them take them. */
PmfCaps *pmf_pad_proxy_getcaps(PmfPad *pad);
gboolean pmf_pad_proxy_setcaps(PmfPad *pad, PmfCaps *caps);

/* Buffer allocation through the peer of the source pad |pad| (streaming thread). Without
 * a peer bufferalloc function a plain buffer of |size| bytes with |caps| is made. A
 * buffer coming back with other caps than |caps| means downstream asks for a format
 * change; pmf_pad_alloc_buffer_and_set_caps then sets those caps on |pad| first
 * (NOT_NEGOTIATED if refused). Flushing gives WRONG_STATE, no peer NOT_LINKED. */
PmfFlowReturn pmf_pad_alloc_buffer(PmfPad *pad, guint64 offset, gint size, PmfCaps *caps,
                                   PmfBuffer **buf);
PmfFlowReturn pmf_pad_alloc_buffer_and_set_caps(PmfPad *pad, guint64 offset, gint size,
                                                PmfCaps *caps, PmfBuffer **buf);

/* Data flow (streaming thread).
 * push / push_list: give |buffer| / |list| (transfer full) to the peer of the source pad
 *   |pad|; NOT_LINKED without peer, WRONG_STATE when flushing, NOT_NEGOTIATED when the
 *   peer refuses caps the buffer carries. A push list to a pad without chain list
 *   function pushes the buffers (each group merged into one) one by one.
 * chain / chain_list: hand |buffer| / |list| to the sink pad |pad| itself.
 * pull_range: asks the peer of the sink pad |pad| for data (*buffer transfer full), held
 *   while |pad| is blocked; caps the buffer brings are set on |pad| (NOT_NEGOTIATED if
 *   refused). A probe dropping the buffer makes the pull answer UNEXPECTED.
 * get_range: asks the source pad |pad| itself. A getrange function that answers OK
 *   without a buffer gives ERROR (with a warning).
 * check_pull_range: whether the peer of |pad| can work in pull mode (FALSE unlinked).
 *
 * No exception leaves a push (pad functions must not throw): C++ callers need keep no
 * frame to catch one, so a chain function ending in a push gives its place on the stack to
 * the push, and a chain of filters costs a frame per element, not two. */
#if defined(__cplusplus) && defined(__GNUC__)
#define PMF_PAD_NO_THROW __attribute__((__nothrow__))
#else
#define PMF_PAD_NO_THROW
#endif
PMF_PAD_NO_THROW PmfFlowReturn pmf_pad_push(PmfPad *pad, PmfBuffer *buffer);
PMF_PAD_NO_THROW PmfFlowReturn pmf_pad_push_list(PmfPad *pad, PmfBufferList *list);
PmfFlowReturn pmf_pad_chain(PmfPad *pad, PmfBuffer *buffer);
PmfFlowReturn pmf_pad_chain_list(PmfPad *pad, PmfBufferList *list);
PmfFlowReturn pmf_pad_pull_range(PmfPad *pad, guint64 offset, guint size, PmfBuffer **buffer);
PmfFlowReturn pmf_pad_get_range(PmfPad *pad, guint64 offset, guint size, PmfBuffer **buffer);
gboolean pmf_pad_check_pull_range(PmfPad *pad);

/* Events (any thread; serialized ones from the streaming thread). pmf_pad_push_event
 * sends |event| (transfer full) to the peer of |pad| in the event's direction;
 * pmf_pad_send_event gives it to |pad| itself. Flush-start makes the receiving pad
 * flushing and releases a thread blocked on it, flush-stop ends that; serialized events
 * are handled under the stream lock and refused (FALSE) while flushing. An event sent the
 * wrong way through a pad is refused with a warning. */
gboolean pmf_pad_push_event(PmfPad *pad, PmfEvent *event);
gboolean pmf_pad_send_event(PmfPad *pad, PmfEvent *event);
/* The default event function: pushes |event| out of every pad internally linked to |pad|;
 * TRUE when one of them was taken. With no pad to push to the event is dropped, and the
 * result is TRUE for a sink pad (the element consumed it), FALSE for a source pad. */
gboolean pmf_pad_event_default(PmfPad *pad, PmfEvent *event);

/* Queries (any thread). pmf_pad_query asks |pad| itself, pmf_pad_peer_query its peer
 * (FALSE unlinked). The default query function asks the peers of the internally linked
 * pads in turn until one answers. */
gboolean pmf_pad_query(PmfPad *pad, PmfQuery *query);
gboolean pmf_pad_peer_query(PmfPad *pad, PmfQuery *query);
gboolean pmf_pad_query_default(PmfPad *pad, PmfQuery *query);
const PmfQueryType *pmf_pad_get_query_types(PmfPad *pad);
/* The query types of the first internally linked pad's peer; NULL when none. */
const PmfQueryType *pmf_pad_get_query_types_default(PmfPad *pad);

/* Position, duration and conversion queries asked of |pad| or of its peer, in the format
 * |*format| (|*dest_format|); the format of the answer is written back. FALSE when not
 * answered (the outputs are then left untouched). */
gboolean pmf_pad_query_position(PmfPad *pad, PmfFormat *format, gint64 *cur);
gboolean pmf_pad_query_duration(PmfPad *pad, PmfFormat *format, gint64 *duration);
gboolean pmf_pad_query_convert(PmfPad *pad, PmfFormat src_format, gint64 src_val,
                               PmfFormat *dest_format, gint64 *dest_val);
gboolean pmf_pad_query_peer_position(PmfPad *pad, PmfFormat *format, gint64 *cur);
gboolean pmf_pad_query_peer_duration(PmfPad *pad, PmfFormat *format, gint64 *duration);
gboolean pmf_pad_query_peer_convert(PmfPad *pad, PmfFormat src_format, gint64 src_val,
                                    PmfFormat *dest_format, gint64 *dest_val);

/* Internal links: the pads of the same element that what passes |pad| flows to. The
 * default answers, for a pad of an element, all pads of the other direction of that
 * element. Transfer full; NULL when the pad has no such function. */
PmfIterator *pmf_pad_iterate_internal_links(PmfPad *pad);
PmfIterator *pmf_pad_iterate_internal_links_default(PmfPad *pad);

/* Pad tasks: a task calling |func| with |data| repeatedly, holding the pad's stream lock
 * for each call. start makes the task if needed and starts it; pause waits until the
 * current call is done (unless called from the task itself); stop stops the task, waits
 * for its thread and frees the task (not from the task itself: there it only stops it).
 * Application thread or the task's own. */
gboolean pmf_pad_start_task(PmfPad *pad, PmfTaskFunction func, gpointer data);
gboolean pmf_pad_pause_task(PmfPad *pad);
gboolean pmf_pad_stop_task(PmfPad *pad);

/* Blocking. A pad blocked with pmf_pad_set_blocked_async[_full] calls |callback| with
 * |blocked| TRUE in the streaming thread that first reaches the block (before that thread
 * waits), and, when unblocked that way, with FALSE once the held thread goes on (at once
 * when no thread is held). |destroy_data| runs once: when the callback is replaced, when
 * the pad is finalized, or at once when the call is refused. pmf_pad_set_blocked waits
 * until a thread is held at the pad when blocking, and until it left when unblocking,
 * unless the pad is flushing. A block callback may relink the pad, send events and unblock
 * it. Returns FALSE when the pad was in that block state already. */
gboolean pmf_pad_set_blocked(PmfPad *pad, gboolean blocked);
gboolean pmf_pad_set_blocked_async(PmfPad *pad, gboolean blocked, PmfPadBlockCallback callback,
                                   gpointer user_data);
gboolean pmf_pad_set_blocked_async_full(PmfPad *pad, gboolean blocked, PmfPadBlockCallback callback,
                                        gpointer user_data, GDestroyNotify destroy_data);
gboolean pmf_pad_is_blocked(PmfPad *pad);
gboolean pmf_pad_is_blocking(PmfPad *pad);

/* Probes: handlers of "have-data", called in the streaming thread for each buffer
 * (buffer probes), event (event probes) or both (data probes) passing |pad|, before the
 * pad function, as gboolean handler(PmfPad *pad, PmfMiniObject *data, gpointer data);
 * returning FALSE drops it (a push of a buffer then returns OK, of an event FALSE). The id
 * given removes the probe. */
gulong pmf_pad_add_data_probe(PmfPad *pad, GCallback handler, gpointer data);
gulong pmf_pad_add_data_probe_full(PmfPad *pad, GCallback handler, gpointer data,
                                   GDestroyNotify notify);
void pmf_pad_remove_data_probe(PmfPad *pad, guint handler_id);
gulong pmf_pad_add_event_probe(PmfPad *pad, GCallback handler, gpointer data);
gulong pmf_pad_add_event_probe_full(PmfPad *pad, GCallback handler, gpointer data,
                                    GDestroyNotify notify);
void pmf_pad_remove_event_probe(PmfPad *pad, guint handler_id);
gulong pmf_pad_add_buffer_probe(PmfPad *pad, GCallback handler, gpointer data);
gulong pmf_pad_add_buffer_probe_full(PmfPad *pad, GCallback handler, gpointer data,
                                     GDestroyNotify notify);
void pmf_pad_remove_buffer_probe(PmfPad *pad, guint handler_id);

G_END_DECLS
