/* PmfBaseDemux: base class of demuxers, shaped like a container reader: the subclass opens the
 * stream, reads one packet at a time, repositions to a time and knows the duration; the base
 * owns the rest of the streaming.
 *
 * The sink pad "sink" comes from the subclass's template; source pads are the subclass's, given
 * to the base with pmf_base_demux_add_src_pad. The sink pad runs in pull mode when upstream
 * serves ranges: its task opens the stream once, then reads packets until one returns other
 * than OK, and ends the stream as the flow says (end of stream, segment-done after a segment
 * seek, a stream error for a fatal flow; PMF_FLOW_CUSTOM_ERROR means the subclass posted its
 * own error). Else it runs in push mode and hands each buffer and event to the subclass.
 *
 * A seek in time on a source pad in pull mode stops the task (flushing or not), moves the
 * segment, asks the subclass to reposition, and restarts the task with a new segment due,
 * posting segment-start for a segment seek; in push mode it goes to the subclass. Duration and
 * seeking queries in time are answered from the subclass's duration, the position query from
 * the subclass where it gives one. Pushes through pmf_base_demux_push combine the flows of all
 * source pads: a pad that is not linked or at its end stops the demuxer only when every pad
 * is. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfBaseDemux PmfBaseDemux;
typedef struct _PmfBaseDemuxClass PmfBaseDemuxClass;
typedef struct _PmfBaseDemuxPrivate PmfBaseDemuxPrivate;

#define PMF_TYPE_BASE_DEMUX (pmf_base_demux_get_type())
#define PMF_BASE_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_DEMUX, PmfBaseDemux))
#define PMF_BASE_DEMUX_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_DEMUX, PmfBaseDemuxClass))
#define PMF_BASE_DEMUX_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_DEMUX, PmfBaseDemuxClass))
#define PMF_IS_BASE_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_DEMUX))
#define PMF_BASE_DEMUX_CAST(obj) ((PmfBaseDemux *)(obj))

#define PMF_BASE_DEMUX_SINK_NAME "sink"

struct _PmfBaseDemux {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad;
  /* The segment the task plays, in time. The sink pad's stream lock and the object lock both
   * guard writes; either guards reads. */
  PmfSegment segment;
  /* Whether a new segment must go out before the next buffer; the sequence number of the seek
   * that set the segment (0: none). The sink pad's stream lock. */
  gboolean need_segment;
  guint32 seqnum;

  /*< private >*/
  PmfBaseDemuxPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBaseDemuxClass {
  PmfElementClass parent_class;

  /*< public >*/
  /* Called going from READY to PAUSED and after PAUSED to READY (the pads inactive, the base's
   * state reset); FALSE fails the change. Application thread. */
  gboolean (*start)(PmfBaseDemux *demux);
  gboolean (*stop)(PmfBaseDemux *demux);

  /* Pull mode, the task with the stream lock held. |open| reads what comes before the first
   * packet; the task calls it until it returns OK once. |read_packet| reads one packet and
   * pushes it; any flow but OK pauses the task and ends the stream as the flow says
   * (PMF_FLOW_UNEXPECTED: the segment is over). */
  PmfFlowReturn (*open)(PmfBaseDemux *demux);
  PmfFlowReturn (*read_packet)(PmfBaseDemux *demux);
  /* Pull mode: repositions the reading for |segment| (set from the seek, which the subclass
   * may adjust: where it really starts, its stop); FALSE when it cannot seek (nothing
   * changes). The seeking thread, the task stopped and the stream lock held. */
  gboolean (*seek)(PmfBaseDemux *demux, PmfSegment *segment);
  /* The duration in time, or -1 while unknown. Any thread. */
  gint64 (*duration)(PmfBaseDemux *demux);
  /* Whether a seek in time would be taken now; NULL: in pull mode. Any thread. */
  gboolean (*seekable)(PmfBaseDemux *demux);
  /* The position in time, or -1 while unknown; NULL leaves the position query to the
   * default handler. Any thread. */
  gint64 (*position)(PmfBaseDemux *demux);

  /* Push mode: a buffer and an event of the sink pad (the default event handler sends the
   * event to every source pad), and a seek on a source pad (transfer full; the default
   * refuses it). */
  PmfFlowReturn (*chain)(PmfBaseDemux *demux, PmfBuffer *buffer);
  gboolean (*sink_event)(PmfBaseDemux *demux, PmfEvent *event);
  gboolean (*push_seek)(PmfBaseDemux *demux, PmfEvent *event);

  /* An event (transfer full) and a query of the source pad |pad|. The base's own: a seek as
   * above, other events upstream; duration, seeking and position as above, other queries the
   * default way. A subclass that takes more (a seek in another format, a conversion) handles
   * that and chains up to its parent class for the rest. Any thread. */
  gboolean (*src_event)(PmfBaseDemux *demux, PmfPad *pad, PmfEvent *event);
  gboolean (*src_query)(PmfBaseDemux *demux, PmfPad *pad, PmfQuery *query);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_demux_get_type(void);

/* Takes |pad| (a source pad made by the subclass) as one of the demuxer's: its event and query
 * functions become the base's, its flow is combined with the others' and it is added to the
 * element. */
void pmf_base_demux_add_src_pad(PmfBaseDemux *demux, PmfPad *pad);

/* Pushes |buffer| (transfer full) on the source pad |pad| and returns the demuxer's flow after
 * it, combined with the other source pads'. Streaming thread. */
PmfFlowReturn pmf_base_demux_push(PmfBaseDemux *demux, PmfPad *pad, PmfBuffer *buffer);

/* Sends |event| (transfer full) on every source pad; TRUE when one took it. Any thread, no
 * lock held. */
gboolean pmf_base_demux_push_event(PmfBaseDemux *demux, PmfEvent *event);

/* Sends the segment (with the sequence number of the seek that set it), then the tags waiting
 * for it; need_segment is cleared. Streaming thread, the sink pad's stream lock held (a
 * subclass streaming from a task of its own: that task, its stream lock held). */
void pmf_base_demux_push_segment(PmfBaseDemux *demux);

/* Tags (transfer full) that go on every source pad after the next segment, replacing those
 * waiting; dropped when the demuxer stops. Streaming thread. */
void pmf_base_demux_set_pending_tags(PmfBaseDemux *demux, PmfTagList *tags);

/* Sends the waiting tags, if any, on every source pad now. Streaming thread. */
void pmf_base_demux_push_pending_tags(PmfBaseDemux *demux);

/* Whether the sink pad runs in pull mode. Any thread. */
gboolean pmf_base_demux_is_pull_mode(PmfBaseDemux *demux);

/* Records |ret| as the last flow of the source pad |pad| without a push (a pad the subclass
 * ended itself, or whose flow starts again after a seek) and returns the demuxer's flow,
 * combined as pmf_base_demux_push combines it. Streaming thread. */
PmfFlowReturn pmf_base_demux_combine_flow(PmfBaseDemux *demux, PmfPad *pad, PmfFlowReturn ret);

/* Gives up |pad|, one of the demuxer's source pads (a demuxer whose streams come and go): its
 * flow no longer counts, and it is deactivated and removed from the element; an event or a
 * query that still reaches it is refused. Streaming thread, no lock held. */
void pmf_base_demux_remove_src_pad(PmfBaseDemux *demux, PmfPad *pad);

/* Deactivates every source pad and removes it from the element and from those the base pushes
 * to and combines, for a demuxer whose pads come and go with the stream it reads (they are
 * added again with pmf_base_demux_add_src_pad). Nothing may push meanwhile: the application
 * thread with streaming stopped (stop), or the streaming thread. */
void pmf_base_demux_remove_src_pads(PmfBaseDemux *demux);

/* Ends the stream as the sink pad's task does when a read returns |ret|: on
 * PMF_FLOW_UNEXPECTED the due segment goes out first, then end of stream, or segment-done
 * after a segment seek; a fatal flow posts the stream error, then end of stream;
 * PMF_FLOW_CUSTOM_ERROR (the subclass posted its own error) sends end of stream; any other
 * flow ends nothing. For a subclass that streams from a task of its own (on a source pad),
 * which it pauses itself. Its streaming thread, no lock held. */
void pmf_base_demux_end_stream(PmfBaseDemux *demux, PmfFlowReturn ret);

/* Answers a duration, seeking or position query in time from the subclass's duration,
 * seekable and position functions as the default src_query does, without asking anyone
 * else: FALSE for one of them it cannot answer (another format, an unknown value, no
 * position function) and for any other query. For a subclass whose upstream knows nothing of
 * its stream (a playlist, say). Any thread. */
gboolean pmf_base_demux_answer_time_query(PmfBaseDemux *demux, PmfQuery *query);

G_END_DECLS
