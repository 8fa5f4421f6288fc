/* PmfBaseTransform: base class of filters with one sink pad and one source pad.
 *
 * The base class owns the pads "sink" and "src" (made from the subclass's pad templates of
 * those names), negotiates their caps through the subclass's caps transformation, allocates
 * output buffers from downstream and calls the subclass for each buffer in one of three
 * modes:
 *
 * - passthrough: the input buffer goes out unchanged; transform_ip, when the subclass has
 *   one, is called on it first to look at it (it must not change it). A subclass with
 *   neither transform function is always in passthrough; passthrough_on_same_caps turns it
 *   on whenever the negotiated input and output caps are equal.
 * - in place: transform_ip works on a writable buffer that then goes out. It is chosen for a
 *   subclass that has only transform_ip, and at every caps change when the caps are equal
 *   and the subclass has transform_ip; a subclass may switch at any time.
 * - copying: transform writes an output buffer, sized through transform_size (by default
 *   from get_unit_size), allocated through the source pad's peer.
 *
 * A transform that returns PMF_BASE_TRANSFORM_FLOW_DROPPED leaves the buffer out and the
 * stream goes on. With QoS enabled, buffers whose running time is not later than the latest
 * QoS report allows are dropped before the transform. Without gap awareness, buffers that
 * the subclass wrote lose their GAP flag.
 *
 * Threads: the pad functions run in the streaming thread (chain, serialized events) or in
 * any thread (caps, queries, upstream events). Subclass slots are called without the object
 * lock. The mode flags, the QoS values and the segment are guarded by the object lock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfBaseTransform PmfBaseTransform;
typedef struct _PmfBaseTransformClass PmfBaseTransformClass;
typedef struct _PmfBaseTransformPrivate PmfBaseTransformPrivate;

#define PMF_TYPE_BASE_TRANSFORM (pmf_base_transform_get_type())
#define PMF_BASE_TRANSFORM(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_TRANSFORM, PmfBaseTransform))
#define PMF_BASE_TRANSFORM_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_TRANSFORM, PmfBaseTransformClass))
#define PMF_BASE_TRANSFORM_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_TRANSFORM, PmfBaseTransformClass))
#define PMF_IS_BASE_TRANSFORM(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_TRANSFORM))
#define PMF_IS_BASE_TRANSFORM_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_BASE_TRANSFORM))
#define PMF_BASE_TRANSFORM_CAST(obj) ((PmfBaseTransform *)(obj))

/* The names of the pad templates the subclass provides. */
#define PMF_BASE_TRANSFORM_SINK_NAME "sink"
#define PMF_BASE_TRANSFORM_SRC_NAME "src"

#define PMF_BASE_TRANSFORM_SINK_PAD(obj) (PMF_BASE_TRANSFORM_CAST(obj)->sinkpad)
#define PMF_BASE_TRANSFORM_SRC_PAD(obj) (PMF_BASE_TRANSFORM_CAST(obj)->srcpad)

/* A transform result: the buffer is dropped and nothing is pushed; the stream goes on. */
#define PMF_BASE_TRANSFORM_FLOW_DROPPED PMF_FLOW_CUSTOM_SUCCESS

struct _PmfBaseTransform {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* The segment of the input, from the last new-segment event (undefined format until
   * one arrived and after a flush). Written by the streaming thread under the object lock:
   * the streaming thread reads it freely, other threads with the object lock held. */
  PmfSegment segment;

  /*< private >*/
  PmfBaseTransformPrivate *priv;
  gpointer _pmf_reserved[4];
};

/* The subclass's slots, all optional. Directions name the pad the given caps belong to. */
struct _PmfBaseTransformClass {
  PmfElementClass parent_class;

  /*< public >*/
  /* The caps the other pad can have when the pad of |direction| has |caps| (transfer full;
   * |caps| transfer none). The default returns |caps| unchanged. */
  PmfCaps *(*transform_caps)(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps);
  /* Narrows the writable, non-fixed |othercaps| of the other pad, given the fixed |caps| of
   * the pad of |direction|. What is left open is fixated by default afterwards. */
  void (*fixate_caps)(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps,
                      PmfCaps *othercaps);
  /* The size of the buffer on the other pad (|othercaps|) that matches |size| bytes with
   * |caps| on the pad of |direction|. The default uses get_unit_size on both caps; without
   * it the size stays the same. */
  gboolean (*transform_size)(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps,
                             guint size, PmfCaps *othercaps, guint *othersize);
  /* The size in bytes of one unit (a frame, a sample of all channels) of |caps|. */
  gboolean (*get_unit_size)(PmfBaseTransform *trans, PmfCaps *caps, guint *size);
  /* Told the negotiated input and output caps; FALSE refuses them. */
  gboolean (*set_caps)(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps);
  /* Called going from READY to PAUSED and from PAUSED to READY; FALSE fails the change. */
  gboolean (*start)(PmfBaseTransform *trans);
  gboolean (*stop)(PmfBaseTransform *trans);
  /* Sees every event arriving on the sink pad (transfer none); returns whether it goes on
   * downstream. The default follows the segment and resets QoS on a flush; subclasses that
   * override it chain up. */
  gboolean (*event)(PmfBaseTransform *trans, PmfEvent *event);
  /* Writes the output of |inbuf| into |outbuf| (copying mode). */
  PmfFlowReturn (*transform)(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf);
  /* Works on |buf| in place (in-place mode; in passthrough it only looks at it). */
  PmfFlowReturn (*transform_ip)(PmfBaseTransform *trans, PmfBuffer *buf);

  /* Passthrough whenever the input and output caps are equal. */
  gboolean passthrough_on_same_caps;

  /* Provides the output buffer for |input| of |size| bytes with |caps| (transfer full in
   * |*buf|). The default allocates through the source pad's peer. */
  PmfFlowReturn (*prepare_output_buffer)(PmfBaseTransform *trans, PmfBuffer *input, gint size,
                                         PmfCaps *caps, PmfBuffer **buf);
  /* Sees every event arriving on the source pad (transfer none); returns whether it goes on
   * upstream. The default takes the QoS values from QoS events; subclasses chain up. */
  gboolean (*src_event)(PmfBaseTransform *trans, PmfEvent *event);
  /* Called with each input buffer before the mode is looked at, so that the subclass can
   * bring its settings up to the buffer's time (and switch modes). */
  void (*before_transform)(PmfBaseTransform *trans, PmfBuffer *buffer);
  /* Whether the pad of |direction| takes |caps|. The default checks them against what the
   * pad can carry now. */
  gboolean (*accept_caps)(PmfBaseTransform *trans, PmfPadDirection direction, PmfCaps *caps);
  /* Answers |query| (transfer none) arriving on the pad of |direction|. The default answers
   * a position in time from the segment and hands the rest to the other pad's peer. */
  gboolean (*query)(PmfBaseTransform *trans, PmfPadDirection direction, PmfQuery *query);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_transform_get_type(void);

/* Passthrough mode. Turning it off is refused for a subclass without transform functions.
 * Any thread. */
void pmf_base_transform_set_passthrough(PmfBaseTransform *trans, gboolean passthrough);
gboolean pmf_base_transform_is_passthrough(PmfBaseTransform *trans);

/* In-place mode: TRUE works through transform_ip, FALSE through transform; a mode whose
 * function the subclass lacks is refused. Any thread; applies from the next buffer. */
void pmf_base_transform_set_in_place(PmfBaseTransform *trans, gboolean in_place);
gboolean pmf_base_transform_is_in_place(PmfBaseTransform *trans);

/* QoS handling ("qos", off by default): drop late buffers as QoS events report them. */
void pmf_base_transform_set_qos_enabled(PmfBaseTransform *trans, gboolean enabled);
gboolean pmf_base_transform_is_qos_enabled(PmfBaseTransform *trans);
/* Takes in the values of a QoS event: buffers whose running time is not later than
 * |timestamp| + |diff| are late. */
void pmf_base_transform_update_qos(PmfBaseTransform *trans, gdouble proportion,
                                   PmfClockTimeDiff diff, PmfClockTime timestamp);

/* Gap awareness: whether the subclass keeps the GAP flag right on what it writes (off by
 * default: the flag is cleared on buffers the subclass wrote). */
void pmf_base_transform_set_gap_aware(PmfBaseTransform *trans, gboolean gap_aware);

G_END_DECLS
