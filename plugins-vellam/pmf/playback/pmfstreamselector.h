/* PmfStreamSelector: the player bins' N-to-1 selector of one kind of stream (audio, video or
 * text). Its request sink pads "sink%d" each carry a stream of some group (one URI's
 * streams form a group); the stream of the active pad passes to the source pad "src", the
 * others of the same group are dropped with OK.
 *
 * Groups follow one another without a gap: a pad of a later group waits, holding its first
 * buffer, until the active pad reached end of stream; the selector then makes it the active
 * one, closes the old stream's segment at the running time it reached and starts the new
 * one's there. End of stream of the active pad is held back while another group may still
 * come; pmf_stream_selector_forward_eos says that none will, and sends a held end of stream.
 *
 * Made by type; it has no element factory.
 *
 * Threads: each sink pad's streaming thread, the application thread for pads, properties and
 * state changes; `lock` (in the private part) guards the pads' records and the selection. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfStreamSelector PmfStreamSelector;
typedef struct _PmfStreamSelectorClass PmfStreamSelectorClass;
typedef struct _PmfStreamSelectorPrivate PmfStreamSelectorPrivate;

#define PMF_TYPE_STREAM_SELECTOR (pmf_stream_selector_get_type())
#define PMF_STREAM_SELECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STREAM_SELECTOR, PmfStreamSelector))
#define PMF_IS_STREAM_SELECTOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_STREAM_SELECTOR))

struct _PmfStreamSelector {
  PmfElement element;

  /*< private >*/
  PmfStreamSelectorPrivate *priv;
};

struct _PmfStreamSelectorClass {
  PmfElementClass parent_class;
};

GType pmf_stream_selector_get_type(void);

/* Requests a sink pad for a stream of |group| (transfer none: the element holds it). */
PmfPad *pmf_stream_selector_request_group_pad(PmfStreamSelector *sel, guint group);
/* No later group will come: an end of stream held now, or reached later by the active pad,
 * goes downstream. */
void pmf_stream_selector_forward_eos(PmfStreamSelector *sel);

PMF_DEBUG_CATEGORY_EXTERN(pmf_stream_selector_debug);

G_END_DECLS
