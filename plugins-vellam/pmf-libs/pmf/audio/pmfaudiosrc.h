/* PmfAudioSrc: the base class of audio sources whose device is read with blocking reads.
 *
 * The subclass fills in the device operations; the base class runs the ring buffer and a
 * thread of its own that fills the ring buffer from the device one segment at a time,
 * calling read until the segment is full:
 *
 *   open      NULL to READY: open the device.
 *   prepare   a format was negotiated: configure the device for |spec| and set in it the
 *             segment size and count the device wants.
 *   unprepare the format is given up (PAUSED to READY, or before a new format).
 *   close     READY to NULL: close the device.
 *   read      read up to |length| bytes into |data|; returns the bytes read, 0 when none yet
 *             (the reader tries again), or a negative number on an error, which fills the
 *             rest of the segment with silence.
 *   delay     frames recorded by the device and not read yet (0 without this slot).
 *   reset     make a blocked read return at once and drop what the device holds (pausing,
 *             stopping, flushing).
 *
 * open, prepare, unprepare and close run in the thread that changes the state or sets the
 * caps; read in the reader thread; delay in any thread that reads the clock; reset in the
 * thread that pauses or stops the ring buffer. */
#pragma once

#include <pmf/audio/pmfbaseaudiosrc.h>

G_BEGIN_DECLS

typedef struct _PmfAudioSrc PmfAudioSrc;
typedef struct _PmfAudioSrcClass PmfAudioSrcClass;

#define PMF_TYPE_AUDIO_SRC (pmf_audio_src_get_type())
#define PMF_AUDIO_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_SRC, PmfAudioSrc))
#define PMF_AUDIO_SRC_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUDIO_SRC, PmfAudioSrcClass))
#define PMF_AUDIO_SRC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AUDIO_SRC, PmfAudioSrcClass))
#define PMF_IS_AUDIO_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_SRC))
#define PMF_AUDIO_SRC_CAST(obj) ((PmfAudioSrc *)(obj))

struct _PmfAudioSrc {
  PmfBaseAudioSrc element;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfAudioSrcClass {
  PmfBaseAudioSrcClass parent_class;

  gboolean (*open)(PmfAudioSrc *src);
  gboolean (*prepare)(PmfAudioSrc *src, PmfRingBufferSpec *spec);
  gboolean (*unprepare)(PmfAudioSrc *src);
  gboolean (*close)(PmfAudioSrc *src);
  gint (*read)(PmfAudioSrc *src, gpointer data, guint length);
  guint (*delay)(PmfAudioSrc *src);
  void (*reset)(PmfAudioSrc *src);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_audio_src_get_type(void);

G_END_DECLS
