/* PmfRingBuffer: the sample memory between an audio element's streaming thread and its
 * device, and PmfRingBufferSpec, the format and layout the two agree on.
 *
 * The memory is |segtotal| segments of |segsize| bytes. The device side (a thread of the
 * subclass, or a callback of the device) processes one segment at a time: a sink plays the
 * segment at position |segdone| and then clears it to silence, a source fills it from the
 * device; either then advances |segdone|. The streaming side addresses samples by their
 * absolute position, counted in frames from the first segment processed: a sink commits
 * samples at the positions where they are to be heard, a source reads the samples recorded at
 * a position.
 *
 * Positions before |segdone| are past: committed samples there are dropped, and read samples
 * there were overwritten once more than |segtotal| segments lie between. The segment the
 * device side took with prepare_read is its own until it advances: samples committed to it
 * are dropped too, and samples recorded |segtotal| segments before it read as overwritten. A commit
 * of samples more than |segtotal| segments ahead, or a read of samples not recorded yet, waits for
 * the device. Waiting needs a started buffer; a stopped or paused one is started first when
 * pmf_ring_buffer_may_start allowed it, and otherwise the call returns with what it did.
 * Flushing makes waits return at once.
 *
 * States: the device is opened (open_device), a format is acquired (acquire, which fixes the
 * segment layout), the buffer is started, paused and resumed, and stopped; release gives the
 * format up, close_device closes the device. The class slots are called with the object lock
 * held, in the order the functions below allow.
 *
 * Locks: the object lock guards every field and the memory; |cond| is broadcast, with it,
 * whenever a segment was processed or the state changed. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The kind of samples a ring buffer holds. */
typedef enum {
  PMF_BUFTYPE_LINEAR = 0, /* integers */
  PMF_BUFTYPE_FLOAT = 1,  /* IEEE floating point */
  PMF_BUFTYPE_MU_LAW = 2,
  PMF_BUFTYPE_A_LAW = 3
} PmfBufferFormatType;

/* The sample formats: sign, width (and storage for 24, 20 and 18 bits), byte order. */
typedef enum {
  PMF_UNKNOWN = 0,
  PMF_S8 = 1,
  PMF_U8 = 2,
  PMF_S16_LE = 3,
  PMF_S16_BE = 4,
  PMF_U16_LE = 5,
  PMF_U16_BE = 6,
  /* 24 bits in 32-bit words */
  PMF_S24_LE = 7,
  PMF_S24_BE = 8,
  PMF_U24_LE = 9,
  PMF_U24_BE = 10,
  PMF_S32_LE = 11,
  PMF_S32_BE = 12,
  PMF_U32_LE = 13,
  PMF_U32_BE = 14,
  /* 24, 20 and 18 bits in 3 bytes */
  PMF_S24_3LE = 15,
  PMF_S24_3BE = 16,
  PMF_U24_3LE = 17,
  PMF_U24_3BE = 18,
  PMF_S20_3LE = 19,
  PMF_S20_3BE = 20,
  PMF_U20_3LE = 21,
  PMF_U20_3BE = 22,
  PMF_S18_3LE = 23,
  PMF_S18_3BE = 24,
  PMF_U18_3LE = 25,
  PMF_U18_3BE = 26,
  PMF_FLOAT32_LE = 27,
  PMF_FLOAT32_BE = 28,
  PMF_FLOAT64_LE = 29,
  PMF_FLOAT64_BE = 30,
  PMF_MU_LAW = 31,
  PMF_A_LAW = 32
} PmfBufferFormat;

typedef struct _PmfRingBufferSpec PmfRingBufferSpec;

/* The negotiated format and the buffer layout. pmf_ring_buffer_parse_caps fills the format
 * fields from caps; the element sets the wanted times; the device (the acquire slot) sets
 * the segment layout it can do and the silence. */
struct _PmfRingBufferSpec {
  /* the caps of the format (a reference) */
  PmfCaps *caps;

  /* the format */
  PmfBufferFormatType type;
  PmfBufferFormat format;
  gboolean sign;   /* signed integers */
  gboolean bigend; /* most significant byte first */
  gint width;      /* bits one sample takes in memory */
  gint depth;      /* bits of it that hold the value */
  gint rate;       /* frames per second */
  gint channels;

  /* the wanted latency (one segment) and buffer (all segments) in microseconds */
  guint64 latency_time;
  guint64 buffer_time;
  /* the layout: bytes of a segment, and the number of segments */
  gint segsize;
  gint segtotal;

  /* bytes of one frame (a sample of every channel) */
  gint bytes_per_sample;
  /* one frame of silence, repeated when it is shorter than a frame */
  guint8 silence_sample[32];

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* Fills the format fields of |spec| from the fixed raw-audio |caps| ("audio/x-raw-int",
 * "audio/x-raw-float", "audio/x-mulaw", "audio/x-alaw"): type, format, sign, byte order,
 * width, depth, rate, channels, bytes per frame and silence; keeps a reference to |caps|
 * (dropping the one held before). Then the segment layout for the wanted times: |segsize|
 * bytes for |latency_time| (whole frames, at least one), and |segtotal| segments for
 * |buffer_time| (at least two). FALSE, leaving |spec| as it was, for caps that are not such
 * raw audio or miss a field. */
gboolean pmf_ring_buffer_parse_caps(PmfRingBufferSpec *spec, PmfCaps *caps);

/* Drops the caps of |spec|. */
void pmf_ring_buffer_spec_clear(PmfRingBufferSpec *spec);

typedef enum {
  PMF_RING_BUFFER_STATE_STOPPED = 0,
  PMF_RING_BUFFER_STATE_PAUSED = 1,
  PMF_RING_BUFFER_STATE_STARTED = 2
} PmfRingBufferState;

typedef struct _PmfRingBuffer PmfRingBuffer;
typedef struct _PmfRingBufferClass PmfRingBufferClass;
typedef struct _PmfRingBufferPrivate PmfRingBufferPrivate;

#define PMF_TYPE_RING_BUFFER (pmf_ring_buffer_get_type())
#define PMF_RING_BUFFER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RING_BUFFER, PmfRingBuffer))
#define PMF_RING_BUFFER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_RING_BUFFER, PmfRingBufferClass))
#define PMF_RING_BUFFER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_RING_BUFFER, PmfRingBufferClass))
#define PMF_IS_RING_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RING_BUFFER))
#define PMF_RING_BUFFER_CAST(obj) ((PmfRingBuffer *)(obj))

/* The condition of the buffer, waited on with the object lock. */
#define PMF_RING_BUFFER_GET_COND(buf) (PMF_RING_BUFFER_CAST(buf)->cond)
#define PMF_RING_BUFFER_WAIT(buf) \
  g_cond_wait(PMF_RING_BUFFER_GET_COND(buf), PMF_OBJECT_GET_LOCK(buf))
#define PMF_RING_BUFFER_BROADCAST(buf) g_cond_broadcast(PMF_RING_BUFFER_GET_COND(buf))

/* Fills (a sink pulling its data) or empties |len| bytes at |data|, the segment the device
 * side is about to process; called without the object lock. */
typedef void (*PmfRingBufferCallback)(PmfRingBuffer *rbuf, guint8 *data, guint len,
                                      gpointer user_data);

struct _PmfRingBuffer {
  PmfObject object;

  /*< public >*/ /* under the object lock */
  GCond *cond;
  gboolean open;     /* the device is open */
  gboolean acquired; /* a format is acquired: the fields below are valid */
  guint8 *memory;    /* segtotal * segsize bytes */
  PmfRingBufferSpec spec;
  gint samples_per_seg; /* frames in a segment */
  guint8 *empty_seg;    /* one segment of silence */
  gint state;           /* PmfRingBufferState */
  guint64 segdone;      /* segments processed */
  gboolean flushing;
  gboolean may_start;

  /*< private >*/
  PmfRingBufferCallback callback;
  gpointer cb_data;
  PmfRingBufferPrivate *priv;
  gpointer _pmf_reserved[4];
};

/* The device operations, called with the object lock held. acquire may change the segment
 * layout and the silence of |spec| (the buffer's own) to what the device does; the base class
 * allocates the memory afterwards. pause and stop return once the device side no longer
 * touches the memory. delay: frames queued in the device and not heard yet. */
struct _PmfRingBufferClass {
  PmfObjectClass parent_class;

  gboolean (*open_device)(PmfRingBuffer *buf);
  gboolean (*acquire)(PmfRingBuffer *buf, PmfRingBufferSpec *spec);
  gboolean (*release)(PmfRingBuffer *buf);
  gboolean (*close_device)(PmfRingBuffer *buf);
  gboolean (*start)(PmfRingBuffer *buf);
  gboolean (*pause)(PmfRingBuffer *buf);
  gboolean (*resume)(PmfRingBuffer *buf);
  gboolean (*stop)(PmfRingBuffer *buf);
  guint (*delay)(PmfRingBuffer *buf);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_ring_buffer_get_type(void);

/* The callback of the device side (pull scheduling), or NULL. */
void pmf_ring_buffer_set_callback(PmfRingBuffer *buf, PmfRingBufferCallback cb, gpointer user_data);

gboolean pmf_ring_buffer_open_device(PmfRingBuffer *buf);
gboolean pmf_ring_buffer_close_device(PmfRingBuffer *buf);
gboolean pmf_ring_buffer_device_is_open(PmfRingBuffer *buf);

/* Acquires the format of |spec| (copied; the caps are referenced): the device prepares for
 * it and the memory is made, all silence, with |segdone| 0. FALSE when the device is not
 * open, a format is already acquired, or the device refuses. */
gboolean pmf_ring_buffer_acquire(PmfRingBuffer *buf, PmfRingBufferSpec *spec);
/* Stops the buffer and gives the format up. */
gboolean pmf_ring_buffer_release(PmfRingBuffer *buf);
gboolean pmf_ring_buffer_is_acquired(PmfRingBuffer *buf);

/* Whether a commit or read may start the buffer when it has to wait. */
void pmf_ring_buffer_may_start(PmfRingBuffer *buf, gboolean allowed);
/* Flushing: waits return at once and the buffer pauses; leaving it clears the memory. */
void pmf_ring_buffer_set_flushing(PmfRingBuffer *buf, gboolean flushing);

/* State changes; FALSE when not possible now (not acquired, flushing, not in a state that
 * allows it) or refused by the device. Starting a paused buffer resumes it. */
gboolean pmf_ring_buffer_start(PmfRingBuffer *buf);
gboolean pmf_ring_buffer_pause(PmfRingBuffer *buf);
gboolean pmf_ring_buffer_stop(PmfRingBuffer *buf);
PmfRingBufferState pmf_ring_buffer_get_state(PmfRingBuffer *buf);

/* Frames the device holds and has not played yet (0 without a device or format). */
guint pmf_ring_buffer_delay(PmfRingBuffer *buf);
/* Frames processed by the device side: |segdone| segments. */
guint64 pmf_ring_buffer_samples_done(PmfRingBuffer *buf);

/* Commits |len| frames of |data| at position |sample| (see above). Returns the frames
 * taken: |len|, or fewer when it had to stop (not started and not allowed to start, or
 * flushing). */
guint pmf_ring_buffer_commit(PmfRingBuffer *buf, guint64 sample, guint8 *data, guint len);
/* Commits |in_samples| frames of |data| over |out_samples| positions from |*sample|,
 * stretching or squeezing them by repeating or skipping frames (the fraction carried over
 * between calls in |*accum|, 0 at the start of a stream). A negative |out_samples| lays the
 * frames down backwards, towards lower positions, for reverse playback. |*sample| moves past
 * the positions done. Returns the frames of |data| taken, fewer than |in_samples| when it
 * had to stop. */
guint pmf_ring_buffer_commit_full(PmfRingBuffer *buf, guint64 *sample, guint8 *data,
                                  gint in_samples, gint out_samples, gint *accum);
/* Reads |len| frames recorded at position |sample| into |data|; frames overwritten before
 * they were read come out as silence. Returns the frames read: |len|, or fewer when it had
 * to stop. */
guint pmf_ring_buffer_read(PmfRingBuffer *buf, guint64 sample, guint8 *data, guint len);

/* For the device side: the segment to process next (its number, memory and length in
 * bytes), after running the callback on it; it belongs to the device side until it calls
 * advance. FALSE when the buffer is not started. */
gboolean pmf_ring_buffer_prepare_read(PmfRingBuffer *buf, gint *segment, guint8 **readptr,
                                      gint *len);
/* For the device side: |advance| segments were processed. */
void pmf_ring_buffer_advance(PmfRingBuffer *buf, guint advance);
/* Fills |segment| (a number as prepare_read gives it) with silence. */
void pmf_ring_buffer_clear(PmfRingBuffer *buf, gint segment);
/* Fills every segment with silence. */
void pmf_ring_buffer_clear_all(PmfRingBuffer *buf);

G_END_DECLS
