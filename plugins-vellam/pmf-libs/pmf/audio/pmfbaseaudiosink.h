/* PmfBaseAudioSink: the base class of audio sinks that play through a ring buffer.
 *
 * The subclass makes the ring buffer (create_ringbuffer) that talks to its device. The base
 * class opens the device on NULL to READY, acquires the negotiated format from the caps
 * (with the segment layout asked by "latency-time" and "buffer-time"), and writes every
 * buffer into the ring buffer at the sample position where it is to be heard: its running
 * time on the pipeline's clock. Samples that arrive too late are dropped; a small gap or
 * overlap with the previous buffer, below "drift-tolerance", is closed by placing the
 * buffer right after the previous one. In PAUSED the ring buffer fills and the streaming
 * thread waits for PLAYING once it is full; in PLAYING the device plays. End of stream
 * completes when the last sample has been heard.
 *
 * The clock: with "provide-clock", the sink offers the pipeline a PmfAudioClock whose time
 * is the time of the samples the device has played. When the pipeline runs on another
 * clock, "slave-method" says how the sink follows it: resample stretches or squeezes the
 * samples to the rate of the master clock; skew jumps the sample positions whenever the
 * device and the master have drifted apart by half a segment; none lines them up once, at
 * the first buffer, and lets them drift.
 *
 * Pull mode ("can-activate-pull"): the device side pulls each segment from upstream when it
 * needs it, in the format the sink chose. With nothing to preroll, the sink changes state at
 * once, as without "async", while it pulls; the end of the stream is posted once the last
 * samples pulled have been played.
 *
 * Threads and locks: properties and the ring buffer pointer are read and written under the
 * object lock; the sample position of the next buffer belongs to the streaming thread. */
#pragma once

#include <pmf/audio/pmfaudioclock.h>
#include <pmf/audio/pmfringbuffer.h>
#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

typedef struct _PmfBaseAudioSink PmfBaseAudioSink;
typedef struct _PmfBaseAudioSinkClass PmfBaseAudioSinkClass;
typedef struct _PmfBaseAudioSinkPrivate PmfBaseAudioSinkPrivate;

#define PMF_TYPE_BASE_AUDIO_SINK (pmf_base_audio_sink_get_type())
#define PMF_BASE_AUDIO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_AUDIO_SINK, PmfBaseAudioSink))
#define PMF_BASE_AUDIO_SINK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_AUDIO_SINK, PmfBaseAudioSinkClass))
#define PMF_BASE_AUDIO_SINK_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_AUDIO_SINK, PmfBaseAudioSinkClass))
#define PMF_IS_BASE_AUDIO_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_AUDIO_SINK))
#define PMF_BASE_AUDIO_SINK_CAST(obj) ((PmfBaseAudioSink *)(obj))

/* How a sink follows a pipeline clock that is not its own ("slave-method"). */
typedef enum {
  PMF_BASE_AUDIO_SINK_SLAVE_RESAMPLE = 0,
  PMF_BASE_AUDIO_SINK_SLAVE_SKEW = 1,
  PMF_BASE_AUDIO_SINK_SLAVE_NONE = 2
} PmfBaseAudioSinkSlaveMethod;

#define PMF_TYPE_BASE_AUDIO_SINK_SLAVE_METHOD (pmf_base_audio_sink_slave_method_get_type())
GType pmf_base_audio_sink_slave_method_get_type(void);

struct _PmfBaseAudioSink {
  PmfBaseSink element;

  /*< protected >*/
  /* Under the object lock: */
  PmfRingBuffer *ringbuffer; /* from NULL to READY until READY to NULL */
  guint64 buffer_time;       /* "buffer-time", µs */
  guint64 latency_time;      /* "latency-time", µs */
  /* Streaming thread: the position of the sample after the last one written, or -1. */
  guint64 next_sample;
  /* The clock offered to the pipeline (a reference, for the sink's life). */
  PmfClock *provided_clock;

  /*< private >*/
  PmfBaseAudioSinkPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBaseAudioSinkClass {
  PmfBaseSinkClass parent_class;

  /* A new ring buffer for the sink's device (transfer full). */
  PmfRingBuffer *(*create_ringbuffer)(PmfBaseAudioSink *sink);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_audio_sink_get_type(void);

/* Makes the ring buffer through the class (transfer none: the sink keeps it), or NULL. */
PmfRingBuffer *pmf_base_audio_sink_create_ringbuffer(PmfBaseAudioSink *sink);

/* "provide-clock": offer the audio clock to the pipeline. */
void pmf_base_audio_sink_set_provide_clock(PmfBaseAudioSink *sink, gboolean provide);
gboolean pmf_base_audio_sink_get_provide_clock(PmfBaseAudioSink *sink);

/* "slave-method". */
void pmf_base_audio_sink_set_slave_method(PmfBaseAudioSink *sink,
                                          PmfBaseAudioSinkSlaveMethod method);
PmfBaseAudioSinkSlaveMethod pmf_base_audio_sink_get_slave_method(PmfBaseAudioSink *sink);

G_END_DECLS
