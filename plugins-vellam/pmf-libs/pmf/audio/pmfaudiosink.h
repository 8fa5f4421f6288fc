/* PmfAudioSink: the base class of audio sinks whose device is written to with blocking
 * writes.
 *
 * The subclass fills in the device operations; the base class runs the ring buffer and a
 * thread of its own that writes the ring buffer to the device one segment at a time, calling
 * write until the device took the whole segment:
 *
 *   open      NULL to READY: open the device.
 *   prepare   a format was negotiated: configure the device for |spec| and set in it the
 *             segment size and count and the silence the device wants.
 *   unprepare the format is given up (PAUSED to READY, or before a new format).
 *   close     READY to NULL: close the device.
 *   write     write |length| bytes of |data|; returns the bytes the device took, 0 when it
 *             took none yet (the writer tries again), or a negative number on an error,
 *             which drops the rest of the segment.
 *   delay     frames written and not heard yet (0 without this slot).
 *   reset     make a blocked write return at once and drop what the device holds (pausing,
 *             stopping, flushing).
 *
 * open, prepare, unprepare and close run in the thread that changes the state or sets the
 * caps; write in the writer thread; delay in any thread that reads the clock; reset in the
 * thread that pauses or stops the ring buffer. */
#pragma once

#include <pmf/audio/pmfbaseaudiosink.h>

G_BEGIN_DECLS

typedef struct _PmfAudioSink PmfAudioSink;
typedef struct _PmfAudioSinkClass PmfAudioSinkClass;

#define PMF_TYPE_AUDIO_SINK (pmf_audio_sink_get_type())
#define PMF_AUDIO_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_SINK, PmfAudioSink))
#define PMF_AUDIO_SINK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUDIO_SINK, PmfAudioSinkClass))
#define PMF_AUDIO_SINK_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AUDIO_SINK, PmfAudioSinkClass))
#define PMF_IS_AUDIO_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_SINK))
#define PMF_AUDIO_SINK_CAST(obj) ((PmfAudioSink *)(obj))

struct _PmfAudioSink {
  PmfBaseAudioSink element;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfAudioSinkClass {
  PmfBaseAudioSinkClass parent_class;

  gboolean (*open)(PmfAudioSink *sink);
  gboolean (*prepare)(PmfAudioSink *sink, PmfRingBufferSpec *spec);
  gboolean (*unprepare)(PmfAudioSink *sink);
  gboolean (*close)(PmfAudioSink *sink);
  gint (*write)(PmfAudioSink *sink, gpointer data, guint length);
  guint (*delay)(PmfAudioSink *sink);
  void (*reset)(PmfAudioSink *sink);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_audio_sink_get_type(void);

G_END_DECLS
