/* PmfGhostPad: a pad of a bin that stands for a pad of one of its children.
 *
 * A ghost pad comes with an internal pad of the opposite direction, a PmfProxyPad whose
 * parent is the ghost pad. The internal pad links to the ghost pad's target, the child's
 * pad: a sink ghost pad's internal pad is a source pad linked to the target sink pad, a
 * source ghost pad's internal pad a sink pad linked from the target source pad. What
 * arrives at either pad of the pair leaves through the other: buffers, events, queries,
 * pulls, buffer allocations, and caps questions in both directions (a ghost pad answers
 * its target's caps, its internal pad the caps of the ghost pad's peer). Activating one
 * pad of the pair activates the other in the same mode.
 *
 * The functions of both pads can be replaced like those of any pad; the replacements may
 * still call the defaults below to do the rest "the default way".
 *
 * Threads: as for pads. Setting the target relinks the internal pad and may run in a
 * streaming thread (a block callback) while data is held at a blocked pad. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfpad.h>

G_BEGIN_DECLS

typedef struct _PmfProxyPad PmfProxyPad;
typedef struct _PmfProxyPadClass PmfProxyPadClass;
typedef struct _PmfProxyPadPrivate PmfProxyPadPrivate;

#define PMF_TYPE_PROXY_PAD (pmf_proxy_pad_get_type())
#define PMF_PROXY_PAD(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PROXY_PAD, PmfProxyPad))
#define PMF_PROXY_PAD_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PROXY_PAD, PmfProxyPadClass))
#define PMF_IS_PROXY_PAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PROXY_PAD))
#define PMF_IS_PROXY_PAD_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PROXY_PAD))
#define PMF_PROXY_PAD_CAST(obj) ((PmfProxyPad *)(obj))

struct _PmfProxyPad {
  PmfPad pad;

  /*< private >*/
  PmfProxyPadPrivate *priv;
};

struct _PmfProxyPadClass {
  PmfPadClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_proxy_pad_get_type(void);

/* The other pad of the pair: the internal pad of a ghost pad, the ghost pad of an internal
 * pad (transfer full), or NULL once the pair is taken apart. */
PmfProxyPad *pmf_proxy_pad_get_internal(PmfProxyPad *pad);

/* The pad functions of both pads of a pair. Each passes what |pad| receives on through the
 * other pad of the pair: */
/* pushes |event| out of the other pad */
gboolean pmf_proxy_pad_event_default(PmfPad *pad, PmfEvent *event);
/* asks the other pad's peer */
gboolean pmf_proxy_pad_query_default(PmfPad *pad, PmfQuery *query);
const PmfQueryType *pmf_proxy_pad_query_type_default(PmfPad *pad);
/* the other pad, alone */
PmfIterator *pmf_proxy_pad_iterate_internal_links_default(PmfPad *pad);
/* pushes out of the other pad (sink pads) */
PmfFlowReturn pmf_proxy_pad_chain_default(PmfPad *pad, PmfBuffer *buffer);
PmfFlowReturn pmf_proxy_pad_chain_list_default(PmfPad *pad, PmfBufferList *list);
/* allocates through the other pad (sink pads) */
PmfFlowReturn pmf_proxy_pad_bufferalloc_default(PmfPad *pad, guint64 offset, guint size,
                                                PmfCaps *caps, PmfBuffer **buf);
/* pulls through the other pad (source pads) */
PmfFlowReturn pmf_proxy_pad_getrange_default(PmfPad *pad, guint64 offset, guint size,
                                             PmfBuffer **buffer);
gboolean pmf_proxy_pad_checkgetrange_default(PmfPad *pad);
/* the caps of the other pad's peer, within the ghost pad's template caps; without peer
 * the template caps, or ANY */
PmfCaps *pmf_proxy_pad_getcaps_default(PmfPad *pad);
/* whether the other pad's peer accepts |caps| (TRUE without peer) */
gboolean pmf_proxy_pad_acceptcaps_default(PmfPad *pad, PmfCaps *caps);
/* lets the other pad's peer fixate |caps| */
void pmf_proxy_pad_fixatecaps_default(PmfPad *pad, PmfCaps *caps);
/* sets |caps| on the other pad's peer (TRUE without peer) */
gboolean pmf_proxy_pad_setcaps_default(PmfPad *pad, PmfCaps *caps);

typedef struct _PmfGhostPad PmfGhostPad;
typedef struct _PmfGhostPadClass PmfGhostPadClass;

#define PMF_TYPE_GHOST_PAD (pmf_ghost_pad_get_type())
#define PMF_GHOST_PAD(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GHOST_PAD, PmfGhostPad))
#define PMF_GHOST_PAD_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_GHOST_PAD, PmfGhostPadClass))
#define PMF_IS_GHOST_PAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GHOST_PAD))
#define PMF_IS_GHOST_PAD_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_GHOST_PAD))
#define PMF_GHOST_PAD_CAST(obj) ((PmfGhostPad *)(obj))

struct _PmfGhostPad {
  PmfProxyPad pad;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfGhostPadClass {
  PmfProxyPadClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_ghost_pad_get_type(void);

/* New ghost pads (floating references); a NULL name gives a default name. With a target,
 * the ghost pad takes the target's direction and NULL is returned when the target cannot
 * be linked to (it is linked already). From a template, the ghost pad takes the template's
 * direction, which the target's must match. */
PmfPad *pmf_ghost_pad_new(const gchar *name, PmfPad *target);
PmfPad *pmf_ghost_pad_new_no_target(const gchar *name, PmfPadDirection dir);
PmfPad *pmf_ghost_pad_new_from_template(const gchar *name, PmfPad *target, PmfPadTemplate *templ);
PmfPad *pmf_ghost_pad_new_no_target_from_template(const gchar *name, PmfPadTemplate *templ);

/* The target (transfer full) or NULL. */
PmfPad *pmf_ghost_pad_get_target(PmfGhostPad *gpad);
/* Makes |newtarget| the target (NULL clears it): the internal pad leaves the old target
 * and links to the new one, which must have the ghost pad's direction. FALSE when the new
 * target cannot be linked to; the ghost pad is then left without target. */
gboolean pmf_ghost_pad_set_target(PmfGhostPad *gpad, PmfPad *newtarget);

/* The ghost pad's own functions. */
/* accepts every link */
PmfPadLinkReturn pmf_ghost_pad_link_default(PmfPad *pad, PmfPad *peer);
/* nothing to undo */
void pmf_ghost_pad_unlink_default(PmfPad *pad);
/* a sink ghost pad sets |caps| on its target (TRUE without target); a source ghost pad
 * takes them */
gboolean pmf_ghost_pad_setcaps_default(PmfPad *pad, PmfCaps *caps);
/* activate the internal pad in the same mode */
gboolean pmf_ghost_pad_activate_push_default(PmfPad *pad, gboolean active);
gboolean pmf_ghost_pad_activate_pull_default(PmfPad *pad, gboolean active);
/* the internal pad's: activate the ghost pad in the same mode */
gboolean pmf_ghost_pad_internal_activate_push_default(PmfPad *pad, gboolean active);
gboolean pmf_ghost_pad_internal_activate_pull_default(PmfPad *pad, gboolean active);

G_END_DECLS
