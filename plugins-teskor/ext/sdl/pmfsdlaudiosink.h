/* PmfSDLAudioSink: 8- and 16-bit integer audio played through SDL 1.2's audio callback.
 * Factory name "sdlaudiosink".
 *
 * The audio sink's writer thread and SDL's audio thread meet in one transfer buffer of SDL's
 * device-buffer size (the ring buffer's segment size): |semA| says the buffer is free to
 * fill, |semB| that it is full to mix; each counts to one, so the two threads alternate. Close
 * sets |eos| and posts both so that neither waits any longer; open starts them afresh. */
#pragma once

#include <pmf/audio/pmfaudiosink.h>
#include <pmf/cxx/lock.h>

#include <SDL/SDL.h>

G_BEGIN_DECLS

typedef struct _PmfSDLAudioSink PmfSDLAudioSink;
typedef struct _PmfSDLAudioSinkClass PmfSDLAudioSinkClass;

#define PMF_TYPE_SDLAUDIOSINK (pmf_sdlaudio_sink_get_type())
#define PMF_SDLAUDIOSINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SDLAUDIOSINK, PmfSDLAudioSink))
#define PMF_IS_SDLAUDIOSINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SDLAUDIOSINK))

/* A semaphore that counts to one. |mutex| guards |mutexflag| (and the sink's |eos| as the
 * waits read it). */
typedef struct {
  GCond cond;
  pmf::Mutex mutex;
  gint mutexflag PMF_GUARDED_BY(mutex);
} pmfsdl_semaphore;

struct _PmfSDLAudioSink {
  PmfAudioSink sink;

  SDL_AudioSpec fmt;
  guint8 *buffer;        /* fmt.size bytes between the writer and the callback */
  pmfsdl_semaphore semA; /* the buffer is free */
  pmfsdl_semaphore semB; /* the buffer is full */
  gboolean eos;          /* atomic: closing, neither side waits or copies */
};

struct _PmfSDLAudioSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_sdlaudio_sink_get_type(void);

G_END_DECLS
