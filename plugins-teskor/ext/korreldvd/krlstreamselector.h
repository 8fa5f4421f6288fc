/* KrlStreamSelector: the DVD bin's N-to-1 switch. Any number of request sink pads (of the pad
 * type KrlSelectorPad), one source pad; only the active sink pad's buffers and events pass.
 * The demuxer's in-band "select-pad" event makes the pad it arrives on the active one, and
 * the first buffer after a switch is marked discontinuous. Made by type, no factory. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_STREAM_SELECTOR (krl_stream_selector_get_type())
#define KRL_STREAM_SELECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_STREAM_SELECTOR, KrlStreamSelector))
#define KRL_IS_STREAM_SELECTOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_STREAM_SELECTOR))

#define KRL_TYPE_SELECTOR_PAD (krl_selector_pad_get_type())
#define KRL_SELECTOR_PAD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_SELECTOR_PAD, KrlSelectorPad))
#define KRL_IS_SELECTOR_PAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_SELECTOR_PAD))

typedef struct _KrlStreamSelector KrlStreamSelector;
typedef struct _KrlStreamSelectorClass KrlStreamSelectorClass;
typedef struct _KrlSelectorPad KrlSelectorPad;
typedef struct _KrlSelectorPadClass KrlSelectorPadClass;

struct _KrlStreamSelector {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  PmfPad *active_sinkpad; /* object lock; a reference of the element's */
  guint n_pads;           /* object lock */
  guint padcount;         /* object lock: the next pad number, never decreases */
  gboolean mark_discont;  /* object lock: the next forwarded buffer is a discontinuity */
};

struct _KrlStreamSelectorClass {
  PmfElementClass parent_class;
};

struct _KrlSelectorPad {
  PmfPad parent;

  /*< private >*/
  gboolean active;    /* the element's object lock: data or an event came since the flush */
  PmfSegment segment; /* the pad's streaming thread */
  PmfTagList *tags;   /* the pad's object lock */
};

struct _KrlSelectorPadClass {
  PmfPadClass parent_class;
};

GType krl_stream_selector_get_type(void);
GType krl_selector_pad_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(krl_stream_selector_debug);

G_END_DECLS
