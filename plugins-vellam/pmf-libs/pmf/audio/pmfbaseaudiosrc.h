/* PmfBaseAudioSrc: the base class of audio sources that record through a ring buffer.
 *
 * The subclass makes the ring buffer (create_ringbuffer) that talks to its device. The base
 * class is a live source: it opens the device on NULL to READY, acquires the negotiated
 * format (segments of "latency-time", a buffer of "buffer-time"), records while PLAYING,
 * and pushes buffers of one segment's worth of samples (the base source's "blocksize") read
 * from the ring buffer in order. Each buffer carries its sample offsets and the running time
 * at which its first sample was recorded.
 *
 * The clock: with "provide-clock", the source offers the pipeline a PmfAudioClock whose
 * time is the time of the samples the device has recorded. When the pipeline runs on
 * another clock, "slave-method" says how timestamps follow it: resample slaves the audio
 * clock to it and stamps through that clock; re-timestamp stamps each buffer with the
 * pipeline clock's time when it was read, less its duration; skew stamps by the sample count
 * and jumps to the pipeline clock whenever the two have drifted apart by a segment; none
 * lines them up once and lets them drift.
 *
 * Threads and locks: properties and the ring buffer pointer are read and written under the
 * object lock; the position of the next sample belongs to the streaming thread. */
#pragma once

#include <pmf/audio/pmfaudioclock.h>
#include <pmf/audio/pmfringbuffer.h>
#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

typedef struct _PmfBaseAudioSrc PmfBaseAudioSrc;
typedef struct _PmfBaseAudioSrcClass PmfBaseAudioSrcClass;
typedef struct _PmfBaseAudioSrcPrivate PmfBaseAudioSrcPrivate;

#define PMF_TYPE_BASE_AUDIO_SRC (pmf_base_audio_src_get_type())
#define PMF_BASE_AUDIO_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_AUDIO_SRC, PmfBaseAudioSrc))
#define PMF_BASE_AUDIO_SRC_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_AUDIO_SRC, PmfBaseAudioSrcClass))
#define PMF_BASE_AUDIO_SRC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_AUDIO_SRC, PmfBaseAudioSrcClass))
#define PMF_IS_BASE_AUDIO_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_AUDIO_SRC))
#define PMF_BASE_AUDIO_SRC_CAST(obj) ((PmfBaseAudioSrc *)(obj))

/* How a source's timestamps follow a pipeline clock that is not its own ("slave-method"). */
typedef enum {
  PMF_BASE_AUDIO_SRC_SLAVE_RESAMPLE = 0,
  PMF_BASE_AUDIO_SRC_SLAVE_RETIMESTAMP = 1,
  PMF_BASE_AUDIO_SRC_SLAVE_SKEW = 2,
  PMF_BASE_AUDIO_SRC_SLAVE_NONE = 3
} PmfBaseAudioSrcSlaveMethod;

#define PMF_TYPE_BASE_AUDIO_SRC_SLAVE_METHOD (pmf_base_audio_src_slave_method_get_type())
GType pmf_base_audio_src_slave_method_get_type(void);

struct _PmfBaseAudioSrc {
  PmfPushSrc element;

  /*< protected >*/
  /* Under the object lock: */
  PmfRingBuffer *ringbuffer; /* from NULL to READY until READY to NULL */
  guint64 buffer_time;       /* "buffer-time", µs */
  guint64 latency_time;      /* "latency-time", µs */
  /* Streaming thread: the position of the next sample to push, or -1. */
  guint64 next_sample;
  /* The clock offered to the pipeline (a reference, for the source's life). */
  PmfClock *clock;

  /*< private >*/
  PmfBaseAudioSrcPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBaseAudioSrcClass {
  PmfPushSrcClass parent_class;

  /* A new ring buffer for the source's device (transfer full). */
  PmfRingBuffer *(*create_ringbuffer)(PmfBaseAudioSrc *src);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_audio_src_get_type(void);

/* Makes the ring buffer through the class (transfer none: the source keeps it), or NULL. */
PmfRingBuffer *pmf_base_audio_src_create_ringbuffer(PmfBaseAudioSrc *src);

/* "provide-clock": offer the audio clock to the pipeline. */
void pmf_base_audio_src_set_provide_clock(PmfBaseAudioSrc *src, gboolean provide);
gboolean pmf_base_audio_src_get_provide_clock(PmfBaseAudioSrc *src);

/* "slave-method". */
void pmf_base_audio_src_set_slave_method(PmfBaseAudioSrc *src, PmfBaseAudioSrcSlaveMethod method);
PmfBaseAudioSrcSlaveMethod pmf_base_audio_src_get_slave_method(PmfBaseAudioSrc *src);

G_END_DECLS
