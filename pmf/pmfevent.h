/* PmfEvent: a notice that travels through a pipeline beside the data, downstream (end of
 * stream, new segment, tags), upstream (seek, quality of service, navigation) or both (flush).
 * Events are mini-objects: reference-counted, writable while only one reference exists.
 *
 * Ownership: a function that receives an event owns that reference; constructors return a new
 * event (transfer full). Getters return borrowed pointers valid while the event lives. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfformat.h>
#include <pmf/pmfmessage.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfsegment.h>
#include <pmf/pmfstructure.h>
#include <pmf/pmftaglist.h>

G_BEGIN_DECLS

/* Where an event travels and whether it keeps its place among the data. An event that is not
 * serialized is out-of-band: it may overtake buffers queued in the pipeline. */
typedef enum {
  PMF_EVENT_TYPE_UPSTREAM = 1 << 0,
  PMF_EVENT_TYPE_DOWNSTREAM = 1 << 1,
  PMF_EVENT_TYPE_SERIALIZED = 1 << 2
} PmfEventTypeFlags;

#define PMF_EVENT_TYPE_BOTH \
  ((PmfEventTypeFlags)(PMF_EVENT_TYPE_UPSTREAM | PMF_EVENT_TYPE_DOWNSTREAM))

/* An event type is a number shifted left by PMF_EVENT_TYPE_SHIFT with its flags below. */
#define PMF_EVENT_TYPE_SHIFT 4
#define PMF_EVENT_MAKE_TYPE(num, flags) (((num) << PMF_EVENT_TYPE_SHIFT) | (flags))

typedef enum {
  PMF_EVENT_UNKNOWN = PMF_EVENT_MAKE_TYPE(0, 0),
  /* both directions, out-of-band */
  PMF_EVENT_FLUSH_START = PMF_EVENT_MAKE_TYPE(1, PMF_EVENT_TYPE_BOTH),
  /* both directions, serialized */
  PMF_EVENT_FLUSH_STOP = PMF_EVENT_MAKE_TYPE(2, PMF_EVENT_TYPE_BOTH | PMF_EVENT_TYPE_SERIALIZED),
  /* downstream, serialized */
  PMF_EVENT_EOS = PMF_EVENT_MAKE_TYPE(5, PMF_EVENT_TYPE_DOWNSTREAM | PMF_EVENT_TYPE_SERIALIZED),
  PMF_EVENT_NEWSEGMENT =
      PMF_EVENT_MAKE_TYPE(6, PMF_EVENT_TYPE_DOWNSTREAM | PMF_EVENT_TYPE_SERIALIZED),
  PMF_EVENT_TAG = PMF_EVENT_MAKE_TYPE(7, PMF_EVENT_TYPE_DOWNSTREAM | PMF_EVENT_TYPE_SERIALIZED),
  PMF_EVENT_BUFFERSIZE =
      PMF_EVENT_MAKE_TYPE(8, PMF_EVENT_TYPE_DOWNSTREAM | PMF_EVENT_TYPE_SERIALIZED),
  PMF_EVENT_SINK_MESSAGE =
      PMF_EVENT_MAKE_TYPE(9, PMF_EVENT_TYPE_DOWNSTREAM | PMF_EVENT_TYPE_SERIALIZED),
  /* upstream */
  PMF_EVENT_QOS = PMF_EVENT_MAKE_TYPE(15, PMF_EVENT_TYPE_UPSTREAM),
  PMF_EVENT_SEEK = PMF_EVENT_MAKE_TYPE(16, PMF_EVENT_TYPE_UPSTREAM),
  PMF_EVENT_NAVIGATION = PMF_EVENT_MAKE_TYPE(17, PMF_EVENT_TYPE_UPSTREAM),
  PMF_EVENT_LATENCY = PMF_EVENT_MAKE_TYPE(18, PMF_EVENT_TYPE_UPSTREAM),
  PMF_EVENT_STEP = PMF_EVENT_MAKE_TYPE(19, PMF_EVENT_TYPE_UPSTREAM),
  /* application-defined events, told apart by the name of their structure */
  PMF_EVENT_CUSTOM_UPSTREAM = PMF_EVENT_MAKE_TYPE(32, PMF_EVENT_TYPE_UPSTREAM),
  PMF_EVENT_CUSTOM_DOWNSTREAM =
      PMF_EVENT_MAKE_TYPE(32, PMF_EVENT_TYPE_DOWNSTREAM | PMF_EVENT_TYPE_SERIALIZED),
  PMF_EVENT_CUSTOM_DOWNSTREAM_OOB = PMF_EVENT_MAKE_TYPE(32, PMF_EVENT_TYPE_DOWNSTREAM),
  PMF_EVENT_CUSTOM_BOTH = PMF_EVENT_MAKE_TYPE(32, PMF_EVENT_TYPE_BOTH | PMF_EVENT_TYPE_SERIALIZED),
  PMF_EVENT_CUSTOM_BOTH_OOB = PMF_EVENT_MAKE_TYPE(32, PMF_EVENT_TYPE_BOTH)
} PmfEventType;

#define PMF_TYPE_EVENT_TYPE (pmf_event_type_get_type())
GType pmf_event_type_get_type(void);
#define PMF_TYPE_EVENT_TYPE_FLAGS (pmf_event_type_flags_get_type())
GType pmf_event_type_flags_get_type(void);

/* The name of |type| ("eos", "newsegment", ...), "unknown" for a type that is not known
 * (transfer none: a static string). */
const gchar *pmf_event_type_get_name(PmfEventType type);
/* The quark of the name of |type|, 0 for a type that is not known. */
GQuark pmf_event_type_to_quark(PmfEventType type);
/* The direction and serialization flags of |type|. */
PmfEventTypeFlags pmf_event_type_get_flags(PmfEventType type);

typedef struct _PmfEvent PmfEvent;
typedef struct _PmfEventClass PmfEventClass;

struct _PmfEvent {
  PmfMiniObject mini_object;

  PmfEventType type;
  guint64 timestamp;       /* PMF_CLOCK_TIME_NONE unless the sender sets one */
  PmfObject *src;          /* the object that sent the event, or NULL (owns a reference) */
  PmfStructure *structure; /* the event's fields, or NULL; belongs to the event */

  /*< private >*/
  guint32 seqnum;
  gpointer _pmf_reserved;
};

struct _PmfEventClass {
  PmfMiniObjectClass mini_object_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

extern GType _pmf_event_type;
#define PMF_TYPE_EVENT PMF_CACHED_TYPE(_pmf_event_type, pmf_event_get_type)
#define PMF_IS_EVENT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_EVENT))
#define PMF_EVENT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_EVENT, PmfEvent))
#define PMF_EVENT_CAST(obj) ((PmfEvent *)(obj))
#define PMF_IS_EVENT_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_EVENT))
#define PMF_EVENT_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_EVENT, PmfEventClass))
#define PMF_EVENT_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_EVENT, PmfEventClass))
GType pmf_event_get_type(void);

#define PMF_EVENT_TYPE(event) (PMF_EVENT_CAST(event)->type)
#define PMF_EVENT_TYPE_NAME(event) (pmf_event_type_get_name(PMF_EVENT_TYPE(event)))
#define PMF_EVENT_TIMESTAMP(event) (PMF_EVENT_CAST(event)->timestamp)
#define PMF_EVENT_SRC(event) (PMF_EVENT_CAST(event)->src)
#define PMF_EVENT_IS_UPSTREAM(event) \
  (((guint)PMF_EVENT_TYPE(event) & (guint)PMF_EVENT_TYPE_UPSTREAM) != 0)
#define PMF_EVENT_IS_DOWNSTREAM(event) \
  (((guint)PMF_EVENT_TYPE(event) & (guint)PMF_EVENT_TYPE_DOWNSTREAM) != 0)
#define PMF_EVENT_IS_SERIALIZED(event) \
  (((guint)PMF_EVENT_TYPE(event) & (guint)PMF_EVENT_TYPE_SERIALIZED) != 0)

/* References, copies and writability, as for every mini-object. pmf_event_copy copies the
 * structure too, so the copy can be changed without touching the original. */
static inline PmfEvent *pmf_event_ref(PmfEvent *event) {
  return (PmfEvent *)pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(event));
}
static inline void pmf_event_unref(PmfEvent *event) {
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(event));
}
static inline PmfEvent *pmf_event_copy(const PmfEvent *event) {
  return (PmfEvent *)pmf_mini_object_copy((const PmfMiniObject *)(event));
}
/* Takes over |event| and returns it, or a copy when it is shared (transfer full). */
#define pmf_event_make_writable(event) \
  ((PmfEvent *)pmf_mini_object_make_writable(PMF_MINI_OBJECT_CAST(event)))
/* Makes |*old_event| hold a new reference to |new_event| (may be NULL), releasing the old. */
#define pmf_event_replace(old_event, new_event) \
  pmf_mini_object_replace((PmfMiniObject **)(old_event), PMF_MINI_OBJECT_CAST(new_event))

/* The event's structure (transfer none), NULL when it has none. It may be changed only
 * while the event is writable. */
const PmfStructure *pmf_event_get_structure(PmfEvent *event);
/* Whether the event has a structure named |name|. */
gboolean pmf_event_has_name(PmfEvent *event, const gchar *name);

/* Events that belong together (a seek and the flushes and segment it causes) share a
 * sequence number; a new event gets the next number of the process. */
guint32 pmf_event_get_seqnum(PmfEvent *event);
void pmf_event_set_seqnum(PmfEvent *event, guint32 seqnum);

/* An application-defined event of one of the custom types, carrying |structure| (transfer
 * full; may be NULL). Any other type gives NULL and a critical. */
PmfEvent *pmf_event_new_custom(PmfEventType type, PmfStructure *structure);

/* Flushing: flush-start makes the elements drop data and refuse more until flush-stop. */
PmfEvent *pmf_event_new_flush_start(void);
PmfEvent *pmf_event_new_flush_stop(void);

/* End of stream: no more data follows on this pad. */
PmfEvent *pmf_event_new_eos(void);

/* The segment of the data that follows: positions from |start| to |stop| (-1: unknown) in
 * |format|, |position| being the stream time of |start|. |rate| is the playback rate asked
 * for, |applied_rate| the rate already applied to the data (neither may be 0). |update| says
 * that the event only moves the previous segment's bounds. A start of -1 or a stop before the
 * start gives NULL and a critical. */
PmfEvent *pmf_event_new_new_segment(gboolean update, gdouble rate, PmfFormat format, gint64 start,
                                    gint64 stop, gint64 position);
PmfEvent *pmf_event_new_new_segment_full(gboolean update, gdouble rate, gdouble applied_rate,
                                         PmfFormat format, gint64 start, gint64 stop,
                                         gint64 position);
/* Each output may be NULL. */
void pmf_event_parse_new_segment(PmfEvent *event, gboolean *update, gdouble *rate,
                                 PmfFormat *format, gint64 *start, gint64 *stop, gint64 *position);
void pmf_event_parse_new_segment_full(PmfEvent *event, gboolean *update, gdouble *rate,
                                      gdouble *applied_rate, PmfFormat *format, gint64 *start,
                                      gint64 *stop, gint64 *position);

/* Metadata found in the stream; the event takes over |taglist|, which becomes its
 * structure. The parser hands out the list borrowed. */
PmfEvent *pmf_event_new_tag(PmfTagList *taglist);
void pmf_event_parse_tag(PmfEvent *event, PmfTagList **taglist);

/* A message for a sink to post on the bus when the event reaches it, in its place among the
 * data. The event keeps a reference of its own to |msg| (transfer none); the parser hands
 * out a new reference. */
PmfEvent *pmf_event_new_sink_message(PmfMessage *msg);
void pmf_event_parse_sink_message(PmfEvent *event, PmfMessage **msg);

/* The buffering an element asks of its downstream neighbours: from |minsize| to |maxsize|
 * in |format|, |async| when the data may arrive later. */
PmfEvent *pmf_event_new_buffer_size(PmfFormat format, gint64 minsize, gint64 maxsize,
                                    gboolean async);
void pmf_event_parse_buffer_size(PmfEvent *event, PmfFormat *format, gint64 *minsize,
                                 gint64 *maxsize, gboolean *async);

/* Quality of service, sent upstream by a sink: |proportion| of the data rate the sink can
 * handle, and how late (|diff| > 0) or early the buffer with |timestamp| was. A lateness
 * that would place the buffer before time 0 gives NULL and a critical. */
PmfEvent *pmf_event_new_qos(gdouble proportion, PmfClockTimeDiff diff, PmfClockTime timestamp);
void pmf_event_parse_qos(PmfEvent *event, gdouble *proportion, PmfClockTimeDiff *diff,
                         PmfClockTime *timestamp);

/* A request to play from |start| to |stop| in |format| at |rate| (not 0), each position
 * taken as its seek type says. */
PmfEvent *pmf_event_new_seek(gdouble rate, PmfFormat format, PmfSeekFlags flags,
                             PmfSeekType start_type, gint64 start, PmfSeekType stop_type,
                             gint64 stop);
void pmf_event_parse_seek(PmfEvent *event, gdouble *rate, PmfFormat *format, PmfSeekFlags *flags,
                          PmfSeekType *start_type, gint64 *start, PmfSeekType *stop_type,
                          gint64 *stop);

/* User input from a video window (pointer and keys), described by |structure| (transfer
 * full), sent upstream to the elements that can act on it. */
PmfEvent *pmf_event_new_navigation(PmfStructure *structure);

/* The latency the pipeline configured for its sinks. */
PmfEvent *pmf_event_new_latency(PmfClockTime latency);
void pmf_event_parse_latency(PmfEvent *event, PmfClockTime *latency);

/* A step of |amount| in |format| at |rate| (above 0), skipping or playing the data; |flush|
 * ends a step in progress, |intermediate| marks one of several steps. */
PmfEvent *pmf_event_new_step(PmfFormat format, guint64 amount, gdouble rate, gboolean flush,
                             gboolean intermediate);
void pmf_event_parse_step(PmfEvent *event, PmfFormat *format, guint64 *amount, gdouble *rate,
                          gboolean *flush, gboolean *intermediate);

G_END_DECLS
