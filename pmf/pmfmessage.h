/* PmfMessage: what elements tell the application through the bus (end of stream, errors,
 * tags, buffering, state changes, clocks, element-specific results, ...).
 *
 * A message is a mini-object with a type, the object that posted it, a time stamp, a
 * sequence number and, for most types, a structure that holds its fields. The constructors
 * take a reference to the source object; the structure passed to a constructor belongs to
 * the message from then on. The parsers read the fields back; a parser given a message of
 * another type refuses it with a critical and leaves its out-arguments untouched.
 *
 * Threads: a message is immutable once posted (it is shared); the setters that complete a
 * message (pmf_message_set_buffering_stats, ...) need a writable one. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfformat.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfstate.h>
#include <pmf/pmfstructure.h>
#include <pmf/pmftaglist.h>

G_BEGIN_DECLS

typedef struct _PmfMessage PmfMessage;
typedef struct _PmfMessageClass PmfMessageClass;

/* Types that messages carry and that their headers define later. */
typedef struct _PmfClock PmfClock;
typedef struct _PmfElement PmfElement;
typedef struct _PmfPad PmfPad;

/* The type of a message: one bit each, so that a set of types is a mask. */
typedef enum {
  PMF_MESSAGE_UNKNOWN = 0,
  PMF_MESSAGE_EOS = (1 << 0),
  PMF_MESSAGE_ERROR = (1 << 1),
  PMF_MESSAGE_WARNING = (1 << 2),
  PMF_MESSAGE_INFO = (1 << 3),
  PMF_MESSAGE_TAG = (1 << 4),
  PMF_MESSAGE_BUFFERING = (1 << 5),
  PMF_MESSAGE_STATE_CHANGED = (1 << 6),
  PMF_MESSAGE_STATE_DIRTY = (1 << 7),
  PMF_MESSAGE_STEP_DONE = (1 << 8),
  PMF_MESSAGE_CLOCK_PROVIDE = (1 << 9),
  PMF_MESSAGE_CLOCK_LOST = (1 << 10),
  PMF_MESSAGE_NEW_CLOCK = (1 << 11),
  PMF_MESSAGE_STRUCTURE_CHANGE = (1 << 12),
  PMF_MESSAGE_STREAM_STATUS = (1 << 13),
  PMF_MESSAGE_APPLICATION = (1 << 14),
  PMF_MESSAGE_ELEMENT = (1 << 15),
  PMF_MESSAGE_SEGMENT_START = (1 << 16),
  PMF_MESSAGE_SEGMENT_DONE = (1 << 17),
  PMF_MESSAGE_DURATION = (1 << 18),
  PMF_MESSAGE_LATENCY = (1 << 19),
  PMF_MESSAGE_ASYNC_START = (1 << 20),
  PMF_MESSAGE_ASYNC_DONE = (1 << 21),
  PMF_MESSAGE_REQUEST_STATE = (1 << 22),
  PMF_MESSAGE_STEP_START = (1 << 23),
  PMF_MESSAGE_QOS = (1 << 24),
  PMF_MESSAGE_ANY = ~0
} PmfMessageType;

/* How a buffering element fills its buffer. */
typedef enum {
  PMF_BUFFERING_STREAM = 0,
  PMF_BUFFERING_DOWNLOAD = 1,
  PMF_BUFFERING_TIMESHIFT = 2,
  PMF_BUFFERING_LIVE = 3
} PmfBufferingMode;

/* Whether a pad is being linked or unlinked. */
typedef enum {
  PMF_STRUCTURE_CHANGE_TYPE_PAD_LINK = 0,
  PMF_STRUCTURE_CHANGE_TYPE_PAD_UNLINK = 1
} PmfStructureChangeType;

/* What happens to a streaming thread. */
typedef enum {
  PMF_STREAM_STATUS_TYPE_CREATE = 0,
  PMF_STREAM_STATUS_TYPE_ENTER = 1,
  PMF_STREAM_STATUS_TYPE_LEAVE = 2,
  PMF_STREAM_STATUS_TYPE_DESTROY = 3,
  PMF_STREAM_STATUS_TYPE_START = 8,
  PMF_STREAM_STATUS_TYPE_PAUSE = 9,
  PMF_STREAM_STATUS_TYPE_STOP = 10
} PmfStreamStatusType;

#define PMF_TYPE_MESSAGE (pmf_message_get_type())
#define PMF_IS_MESSAGE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MESSAGE))
#define PMF_MESSAGE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MESSAGE, PmfMessage))
#define PMF_MESSAGE_CAST(obj) ((PmfMessage *)(obj))

#define PMF_TYPE_MESSAGE_TYPE (pmf_message_type_get_type())
#define PMF_TYPE_BUFFERING_MODE (pmf_buffering_mode_get_type())
#define PMF_TYPE_STRUCTURE_CHANGE_TYPE (pmf_structure_change_type_get_type())
#define PMF_TYPE_STREAM_STATUS_TYPE (pmf_stream_status_type_get_type())

#define PMF_MESSAGE_TYPE(message) (PMF_MESSAGE_CAST(message)->type)
#define PMF_MESSAGE_TYPE_NAME(message) pmf_message_type_get_name(PMF_MESSAGE_TYPE(message))
#define PMF_MESSAGE_TIMESTAMP(message) (PMF_MESSAGE_CAST(message)->timestamp)
#define PMF_MESSAGE_SRC(message) (PMF_MESSAGE_CAST(message)->src)
/* The name of the posting object, or "(NULL)" for a message without source. */
#define PMF_MESSAGE_SRC_NAME(message) \
  (PMF_MESSAGE_SRC(message) ? PMF_OBJECT_NAME(PMF_MESSAGE_SRC(message)) : "(NULL)")

struct _PmfMessage {
  PmfMiniObject mini_object;

  /*< public >*/
  PmfMessageType type;
  PmfClockTime timestamp; /* PMF_CLOCK_TIME_NONE unless the poster sets it */
  PmfObject *src;         /* the posting object (a reference), or NULL */

  /*< private >*/
  PmfStructure *structure; /* the fields, owned by the message; NULL for some types */
  guint32 seqnum;
  gpointer _pmf_reply; /* how a poster waiting on an asynchronous post is woken */
};

struct _PmfMessageClass {
  PmfMiniObjectClass mini_object_class;

  /*< private >*/
  gpointer _pmf_reserved;
};

GType pmf_message_get_type(void);
GType pmf_message_type_get_type(void);
GType pmf_buffering_mode_get_type(void);
GType pmf_structure_change_type_get_type(void);
GType pmf_stream_status_type_get_type(void);

/* The name of a single message type ("eos", "state-changed", ...), "unknown" for anything
 * else (no type, a mask of several). Static string. Any thread. */
const gchar *pmf_message_type_get_name(PmfMessageType type);
/* The quark of that name, the detail under which the bus emits the message's signals; 0 for
 * anything that is not a single type. Any thread. */
GQuark pmf_message_type_to_quark(PmfMessageType type);

/* References, copies and writability. A copy has the same type, source, time stamp,
 * sequence number and a copy of the structure. */
static inline PmfMessage *pmf_message_ref(PmfMessage *msg) {
  return (PmfMessage *)pmf_mini_object_ref((PmfMiniObject *)msg);
}
static inline void pmf_message_unref(PmfMessage *msg) {
  pmf_mini_object_unref((PmfMiniObject *)msg);
}
static inline PmfMessage *pmf_message_copy(const PmfMessage *msg) {
  return (PmfMessage *)pmf_mini_object_copy((const PmfMiniObject *)msg);
}
/* Makes |*old_message| hold |new_message| (transfer none, may be NULL); TRUE when it changed. */
static inline gboolean pmf_message_replace(PmfMessage **old_message, PmfMessage *new_message) {
  PmfMessage *old = *old_message;
  if (old == new_message)
    return FALSE;
  pmf_mini_object_replace((PmfMiniObject **)old_message, (PmfMiniObject *)new_message);
  return TRUE;
}
#define pmf_message_is_writable(msg) pmf_mini_object_is_writable(PMF_MINI_OBJECT_CAST(msg))
#define pmf_message_make_writable(msg) \
  PMF_MESSAGE_CAST(pmf_mini_object_make_writable(PMF_MINI_OBJECT_CAST(msg)))

/* The message's sequence number: a fresh one from pmf_util_seqnum_next at creation; set it to
 * the number of the event or message this one answers. */
guint32 pmf_message_get_seqnum(PmfMessage *message);
void pmf_message_set_seqnum(PmfMessage *message, guint32 seqnum);

/* The structure of |message| (transfer none, valid while the message lives), or NULL for
 * the types without fields. Read-only while the message is shared. */
const PmfStructure *pmf_message_get_structure(PmfMessage *message);

/* A message of |type| from |src| (may be NULL) carrying |structure| (transfer full, may be
 * NULL). Transfer full. */
PmfMessage *pmf_message_new_custom(PmfMessageType type, PmfObject *src, PmfStructure *structure);
/* Application and element messages: |structure| (transfer full) must not be NULL. */
PmfMessage *pmf_message_new_application(PmfObject *src, PmfStructure *structure);
PmfMessage *pmf_message_new_element(PmfObject *src, PmfStructure *structure);

/* End of stream reached (posted by sinks; a pipeline posts one once all its sinks have). */
PmfMessage *pmf_message_new_eos(PmfObject *src);

/* Errors, warnings and infos: a copy of |error| (not NULL) and an optional debug text. The
 * parsers return copies (transfer full); either out-argument may be NULL. */
PmfMessage *pmf_message_new_error(PmfObject *src, GError *error, const gchar *debug);
PmfMessage *pmf_message_new_warning(PmfObject *src, GError *error, const gchar *debug);
PmfMessage *pmf_message_new_info(PmfObject *src, GError *error, const gchar *debug);
void pmf_message_parse_error(PmfMessage *message, GError **gerror, gchar **debug);
void pmf_message_parse_warning(PmfMessage *message, GError **gerror, gchar **debug);
void pmf_message_parse_info(PmfMessage *message, GError **gerror, gchar **debug);

/* Tags found in the stream. The message takes over |tag_list| (transfer full); the parsers
 * return a copy (transfer full). The _full forms also carry the pad the tags were found on
 * (may be NULL; parsed with a new reference). */
PmfMessage *pmf_message_new_tag(PmfObject *src, PmfTagList *tag_list);
PmfMessage *pmf_message_new_tag_full(PmfObject *src, PmfPad *pad, PmfTagList *tag_list);
void pmf_message_parse_tag(PmfMessage *message, PmfTagList **tag_list);
void pmf_message_parse_tag_full(PmfMessage *message, PmfPad **pad, PmfTagList **tag_list);

/* Buffering progress, |percent| from 0 to 100 (100: done, playback may go on). The stats
 * (mode, average input and output rates in bytes per second, milliseconds left; -1 where
 * unknown) default to stream mode, -1, -1, and 0 left at 100 percent or -1 below. */
PmfMessage *pmf_message_new_buffering(PmfObject *src, gint percent);
void pmf_message_set_buffering_stats(PmfMessage *message, PmfBufferingMode mode, gint avg_in,
                                     gint avg_out, gint64 buffering_left);
void pmf_message_parse_buffering(PmfMessage *message, gint *percent);
void pmf_message_parse_buffering_stats(PmfMessage *message, PmfBufferingMode *mode, gint *avg_in,
                                       gint *avg_out, gint64 *buffering_left);

/* An element changed state: its old and new state and the state still pending (or
 * PMF_STATE_VOID_PENDING). */
PmfMessage *pmf_message_new_state_changed(PmfObject *src, PmfState oldstate, PmfState newstate,
                                          PmfState pending);
void pmf_message_parse_state_changed(PmfMessage *message, PmfState *oldstate, PmfState *newstate,
                                     PmfState *pending);
/* The state of the pipeline must be recomputed. */
PmfMessage *pmf_message_new_state_dirty(PmfObject *src);
/* An element asks the application to bring the pipeline to |state|. */
PmfMessage *pmf_message_new_request_state(PmfObject *src, PmfState state);
void pmf_message_parse_request_state(PmfMessage *message, PmfState *state);

/* Clocks. The clock is held with a reference; the parsers give it without one (valid while
 * the message lives). |ready| tells whether a provided clock can be used now. */
PmfMessage *pmf_message_new_clock_provide(PmfObject *src, PmfClock *clock, gboolean ready);
void pmf_message_parse_clock_provide(PmfMessage *message, PmfClock **clock, gboolean *ready);
PmfMessage *pmf_message_new_clock_lost(PmfObject *src, PmfClock *clock);
void pmf_message_parse_clock_lost(PmfMessage *message, PmfClock **clock);
PmfMessage *pmf_message_new_new_clock(PmfObject *src, PmfClock *clock);
void pmf_message_parse_new_clock(PmfMessage *message, PmfClock **clock);

/* A segment seek started at / finished at |position| in |format|. */
PmfMessage *pmf_message_new_segment_start(PmfObject *src, PmfFormat format, gint64 position);
void pmf_message_parse_segment_start(PmfMessage *message, PmfFormat *format, gint64 *position);
PmfMessage *pmf_message_new_segment_done(PmfObject *src, PmfFormat format, gint64 position);
void pmf_message_parse_segment_done(PmfMessage *message, PmfFormat *format, gint64 *position);

/* The duration changed; -1 asks the application to query it again. */
PmfMessage *pmf_message_new_duration(PmfObject *src, PmfFormat format, gint64 duration);
void pmf_message_parse_duration(PmfMessage *message, PmfFormat *format, gint64 *duration);

/* The latency of the pipeline must be recomputed. */
PmfMessage *pmf_message_new_latency(PmfObject *src);

/* An element started an asynchronous state change; |new_base_time| asks the pipeline to
 * choose a new base time when it completes. Async-done tells that it completed. */
PmfMessage *pmf_message_new_async_start(PmfObject *src, gboolean new_base_time);
void pmf_message_parse_async_start(PmfMessage *message, gboolean *new_base_time);
PmfMessage *pmf_message_new_async_done(PmfObject *src);

/* A pad of |owner| is being linked or unlinked; |busy| is TRUE while the change is going on.
 * |src| is the pad. The owner is parsed without a reference. */
PmfMessage *pmf_message_new_structure_change(PmfObject *src, PmfStructureChangeType type,
                                             PmfElement *owner, gboolean busy);
void pmf_message_parse_structure_change(PmfMessage *message, PmfStructureChangeType *type,
                                        PmfElement **owner, gboolean *busy);

/* A streaming thread of |owner| changes status. It is posted synchronously so that a sync
 * handler can act on the thread; the status object (usually the task) is set with
 * pmf_message_set_stream_status_object. The owner is parsed without a reference. */
PmfMessage *pmf_message_new_stream_status(PmfObject *src, PmfStreamStatusType type,
                                          PmfElement *owner);
void pmf_message_parse_stream_status(PmfMessage *message, PmfStreamStatusType *type,
                                     PmfElement **owner);
/* Stores a copy of |object| in a writable stream-status message. */
void pmf_message_set_stream_status_object(PmfMessage *message, const GValue *object);
/* The stored object (transfer none), or NULL when none was set. */
const GValue *pmf_message_get_stream_status_object(PmfMessage *message);

/* Stepping: a step of |amount| in |format| at |rate| was queued (active FALSE) or started
 * (active TRUE); a step finished after |duration| of time (eos: it ended at end of stream). */
PmfMessage *pmf_message_new_step_start(PmfObject *src, gboolean active, PmfFormat format,
                                       guint64 amount, gdouble rate, gboolean flush,
                                       gboolean intermediate);
void pmf_message_parse_step_start(PmfMessage *message, gboolean *active, PmfFormat *format,
                                  guint64 *amount, gdouble *rate, gboolean *flush,
                                  gboolean *intermediate);
PmfMessage *pmf_message_new_step_done(PmfObject *src, PmfFormat format, guint64 amount,
                                      gdouble rate, gboolean flush, gboolean intermediate,
                                      guint64 duration, gboolean eos);
void pmf_message_parse_step_done(PmfMessage *message, PmfFormat *format, guint64 *amount,
                                 gdouble *rate, gboolean *flush, gboolean *intermediate,
                                 guint64 *duration, gboolean *eos);

/* Quality of service: an element dropped or changed data to keep up. The times are those of
 * the buffer concerned; the values (jitter in nanoseconds, proportion, quality) default to
 * 0, 1.0 and 0, the stats (format, processed and dropped amounts) to undefined, -1 and -1. */
PmfMessage *pmf_message_new_qos(PmfObject *src, gboolean live, guint64 running_time,
                                guint64 stream_time, guint64 timestamp, guint64 duration);
void pmf_message_set_qos_values(PmfMessage *message, gint64 jitter, gdouble proportion,
                                gint quality);
void pmf_message_set_qos_stats(PmfMessage *message, PmfFormat format, guint64 processed,
                               guint64 dropped);
void pmf_message_parse_qos(PmfMessage *message, gboolean *live, guint64 *running_time,
                           guint64 *stream_time, guint64 *timestamp, guint64 *duration);
void pmf_message_parse_qos_values(PmfMessage *message, gint64 *jitter, gdouble *proportion,
                                  gint *quality);
void pmf_message_parse_qos_stats(PmfMessage *message, PmfFormat *format, guint64 *processed,
                                 guint64 *dropped);

G_END_DECLS
