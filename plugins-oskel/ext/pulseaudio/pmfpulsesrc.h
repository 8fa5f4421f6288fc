/* "pulsesrc": records audio from a PulseAudio sound server. It runs a libpulse threaded main
 * loop of its own from NULL to READY until READY to NULL, connects a context when the device is
 * opened, makes a record stream from the negotiated caps, starts it corked, reads by peeking and
 * dropping fragments, corks the stream when the pipeline pauses and uncorks it when it plays,
 * reports the stream's latency as the device delay and flushes on reset. It offers the mixer of
 * its source ("Master") and a probe of the server's sources for "device".
 *
 * Threads and locks: the main-loop thread runs libpulse's callbacks; the ring buffer's reader
 * thread reads, asks the delay and resets; the application thread changes states and
 * properties. The main loop's lock guards the context, the stream, the read buffer and the four
 * flags; the object lock guards the property strings. */
#pragma once

#include <pmf/audio/pmfaudiosrc.h>
#include <pulse/pulseaudio.h>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulsemixerctrl.h"
#include "plugins-oskel/ext/pulseaudio/pulseprobe.h"
#include "plugins-oskel/ext/pulseaudio/pulseproperties.h"

G_BEGIN_DECLS

#define PMF_TYPE_PULSESRC (pmf_pulsesrc_get_type())
#define PMF_PULSESRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PULSESRC, PmfPulseSrc))
#define PMF_IS_PULSESRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PULSESRC))

typedef struct _PmfPulseSrc PmfPulseSrc;
typedef struct _PmfPulseSrcClass PmfPulseSrcClass;

struct _PmfPulseSrc {
  PmfAudioSrc src;

  /*< private >*/
  pmf::pulseaudio::LockedSettings settings; /* of the shared properties */
  pa_threaded_mainloop *mainloop;           /* from NULL to READY until READY to NULL */
  /* while the device is open */
  pa_context *context PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* from negotiation until unprepare */
  pa_stream *stream PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* PA_INVALID_INDEX without a stream */
  guint32 source_output_idx;
  pa_sample_spec sample_spec;
  /* the rest of the peeked fragment */
  const void *read_buffer PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  size_t read_buffer_length PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  gchar *device_description;
  /* or NULL */
  PmfPulseMixerCtrl *mixer;
  PmfPulseProbe *probe;
  guint corked : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  guint operation_success : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* reads return at once */
  guint paused : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* the reader thread is inside read */
  guint in_read : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
};

struct _PmfPulseSrcClass {
  PmfAudioSrcClass parent_class;
};

GType pmf_pulsesrc_get_type(void);

G_END_DECLS
