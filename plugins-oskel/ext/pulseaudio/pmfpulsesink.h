/* "pulsesink": plays audio on a PulseAudio sound server. It runs a libpulse threaded main loop
 * of its own from NULL to READY until READY to NULL, connects a context when the device is
 * opened, makes a playback stream from the negotiated format (sample specification and channel
 * map), starts it corked, writes as much as the server says is writable, uncorks the stream
 * when the pipeline plays and corks it when it pauses, reports the stream's latency as the
 * device delay, flushes on reset and drains the stream at the end of the stream. A probe of the
 * server's sinks serves "device".
 *
 * Threads and locks: the main-loop thread runs libpulse's callbacks; the ring buffer's writer
 * thread writes; the streaming thread drains at the end of the stream; any thread reading the
 * clock asks the delay; the application thread changes states and properties. The main loop's
 * lock guards the context, the stream and the flags; the object lock guards the property
 * strings. */
#pragma once

#include <pmf/audio/pmfaudiosink.h>
#include <pulse/pulseaudio.h>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulseprobe.h"
#include "plugins-oskel/ext/pulseaudio/pulseproperties.h"

G_BEGIN_DECLS

#define PMF_TYPE_PULSESINK (pmf_pulsesink_get_type())
#define PMF_PULSESINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PULSESINK, PmfPulseSink))
#define PMF_IS_PULSESINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PULSESINK))

typedef struct _PmfPulseSink PmfPulseSink;
typedef struct _PmfPulseSinkClass PmfPulseSinkClass;

struct _PmfPulseSink {
  PmfAudioSink sink;

  /*< private >*/
  pmf::pulseaudio::LockedSettings settings; /* of the shared properties */
  pa_threaded_mainloop *mainloop;           /* from NULL to READY until READY to NULL */
  /* while the device is open */
  pa_context *context PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* from prepare until unprepare */
  pa_stream *stream PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  pa_sample_spec sample_spec;
  gchar *device_description;
  PmfPulseProbe *probe;
  guint corked : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* writes and a drain return at once (reset, pausing) */
  guint paused : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* the writer thread waits inside write */
  guint in_write : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
  /* the end of the stream is being played: writes wait */
  guint draining : 1 PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop));
};

struct _PmfPulseSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_pulsesink_get_type(void);

G_END_DECLS
