// "sdlaudiosink": integer audio through SDL 1.2's audio callback.
#include "plugins-teskor/ext/sdl/pmfsdlaudiosink.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "plugins-teskor/ext/sdl/sdl_debug.h"

// Plays audio by passing one segment at a time from the writer thread to SDL's audio thread
// through a single buffer. Two binary semaphores make them take turns: semA says the buffer may be
// filled, semB that it may be played. So write waits on semA and posts semB, while mixaudio does
// the reverse. Prepare sizes the buffer and starts playback; unprepare and close set eos, which
// lets both threads through without touching the buffer.
#define PMF_CAT_DEFAULT pmf_sdl_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) { 1234 }, signed = (boolean) { TRUE, "
                    "FALSE }, width = (int) 16, depth = (int) 16, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/x-raw-int, endianness = (int) { 1234 }, signed = (boolean) { TRUE, "
                    "FALSE }, width = (int) 8, depth = (int) 8, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, 2 ]"));

}  // namespace

G_DEFINE_TYPE(PmfSDLAudioSink, pmf_sdlaudio_sink, PMF_TYPE_AUDIO_SINK)

namespace {

// The SDL format of a ring-buffer sample format; 0 for none.
Uint16 sdl_format(PmfBufferFormat format) {
  switch (format) {
    case PMF_S8:
      return AUDIO_S8;
    case PMF_U8:
      return AUDIO_U8;
    case PMF_S16_LE:
      return AUDIO_S16LSB;
    case PMF_S16_BE:
      return AUDIO_S16MSB;
    case PMF_U16_LE:
      return AUDIO_U16LSB;
    case PMF_U16_BE:
      return AUDIO_U16MSB;
    default:
      // No SDL 1.2 format is zero, since the low byte holds the sample's width in bits, so prepare
      // can test the result directly.
      return 0;
  }
}

bool is_eos(PmfSDLAudioSink *self) {
  // Atomic because the writer and SDL's thread read the flag while another thread may set it.
  return g_atomic_int_get(&self->eos) != 0;
}

// At instance init, when no other thread sees the semaphore.
void semaphore_init(pmfsdl_semaphore *sem, gint flag) PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_cond_init(&sem->cond);
  // The semaphore sits inside a GObject instance, whose memory is allocated without running C++
  // constructors, so the mutex is built in place and semaphore_clear destroys it by hand.
  new (&sem->mutex) pmf::Mutex();
  sem->mutexflag = flag;
}

void semaphore_clear(pmfsdl_semaphore *sem) {
  g_cond_clear(&sem->cond);
  sem->mutex.~Mutex();
}

void semaphore_set(pmfsdl_semaphore *sem, gint flag) {
  pmf::MutexGuard guard(&sem->mutex);
  // Sets the flag without a signal, so it does not wake a thread that is already waiting;
  // semaphore_post does that.
  sem->mutexflag = flag;
}

void semaphore_wait(PmfSDLAudioSink *self, pmfsdl_semaphore *sem) {
  pmf::MutexGuard guard(&sem->mutex);
  // A loop, because a condition wait may return without a signal. Raising eos is not enough to end
  // it: a post has to follow to wake the waiter.
  while (!sem->mutexflag && !is_eos(self))
    g_cond_wait(&sem->cond, sem->mutex.native());
  // Takes the turn, so the next wait blocks until another post. Two posts in a row still count as
  // one.
  if (sem->mutexflag)
    sem->mutexflag = 0;
}

void semaphore_post(pmfsdl_semaphore *sem) {
  pmf::MutexGuard guard(&sem->mutex);
  sem->mutexflag = 1;
  g_cond_signal(&sem->cond);
}

// SDL's audio thread: mixes the buffer the writer filled.
void mixaudio(void *data, Uint8 *stream, int len) noexcept {
  auto *self = static_cast<PmfSDLAudioSink *>(data);
  if (guint(len) != self->fmt.size)
    PMF_ERROR_OBJECT(self, "fmt buffer len (%u) != sdl callback len (%d)", self->fmt.size, len);
  semaphore_wait(self, &self->semB);
  // After eos the stream is left as SDL handed it over, because the buffer may hold no new
  // segment.
  if (!is_eos(self))
    SDL_MixAudio(stream, self->buffer, std::min<guint>(self->fmt.size, guint(len)),
                 SDL_MIX_MAXVOLUME);
  semaphore_post(&self->semA);
}

// Application thread: a fresh start, so that a sink opened again after a close plays.
gboolean open(PmfAudioSink *sink) noexcept {
  auto *self = PMF_SDLAUDIOSINK(sink);
  g_atomic_int_set(&self->eos, FALSE);
  // The writer goes first: the buffer counts as free and nothing is ready to play yet.
  semaphore_set(&self->semA, 1);
  semaphore_set(&self->semB, 0);
  if (SDL_Init(SDL_INIT_AUDIO) < 0) {
    PMF_ELEMENT_ERROR(self, LIBRARY, INIT, (_("Unable to init SDL: %s\n"), SDL_GetError()),
                      (nullptr));
    return FALSE;
  }
  return TRUE;
}

// Application or streaming thread, when the ring buffer is acquired.
gboolean prepare(PmfAudioSink *sink, PmfRingBufferSpec *spec) noexcept {
  auto *self = PMF_SDLAUDIOSINK(sink);
  const Uint16 format = sdl_format(spec->format);
  if (!format) {
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, (_("Unable to get format %d"), spec->format),
                      (nullptr));
    return FALSE;
  }
  if (spec->width != 8 && spec->width != 16) {
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, (_("unexpected width %d"), spec->width),
                      (nullptr));
    return FALSE;
  }
  // A fresh start after an earlier unprepare released both sides.
  g_atomic_int_set(&self->eos, FALSE);
  semaphore_set(&self->semA, 1);
  semaphore_set(&self->semB, 0);
  self->fmt.freq = spec->rate;
  self->fmt.format = format;
  self->fmt.channels = Uint8(spec->channels);
  self->fmt.userdata = self;
  self->fmt.callback = mixaudio;
  const guint frames = guint(spec->segsize) / guint((spec->width / 8) * spec->channels);
  guint samples = 1;
  // Rounds down to a power of two. A segment of 7056 bytes in 16-bit stereo is 1764 frames, which
  // gives 1024 samples.
  while (samples * 2 <= frames)
    samples *= 2;
  // The field has 16 bits, and 32768 is the largest power of two it can hold.
  self->fmt.samples = Uint16(std::min<guint>(samples, 32768));
  PMF_DEBUG_OBJECT(self, "set segsize: %d, segtotal: %d, samples: %d", spec->segsize,
                   spec->segtotal, self->fmt.samples);
  // With no second spec, SDL converts to the requested format itself, and it fills in the size and
  // silence fields used below.
  if (SDL_OpenAudio(&self->fmt, nullptr) < 0) {
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, (_("Unable to open audio: %s"), SDL_GetError()),
                      (nullptr));
    return FALSE;
  }
  // The ring buffer's segments now match one callback: 1024 samples of 16-bit stereo make 4096
  // bytes.
  spec->segsize = gint(self->fmt.size);
  // A buffer left from an earlier prepare goes first.
  g_free(self->buffer);
  self->buffer = static_cast<guint8 *>(g_malloc(self->fmt.size));
  memset(self->buffer, self->fmt.silence, self->fmt.size);
  // The low byte of the format is its width in bits: 16 / 8 * 2 channels gives 4 bytes.
  spec->bytes_per_sample = ((self->fmt.format & 0xff) / 8) * self->fmt.channels;
  memset(spec->silence_sample, self->fmt.silence, sizeof(spec->silence_sample));
  PMF_DEBUG_OBJECT(self, "set segsize: %d, segtotal: %d, samples: %d", spec->segsize,
                   spec->segtotal, self->fmt.samples);
  // SDL opens the device paused. Playback starts last, because the callback reads the buffer
  // allocated above.
  SDL_PauseAudio(0);
  return TRUE;
}

// Closing SDL's audio waits for its thread, which may be waiting in the callback for a
// segment that no longer comes (the ring buffer stopped): both sides are released first.
gboolean unprepare(PmfAudioSink *sink) noexcept {
  auto *self = PMF_SDLAUDIOSINK(sink);
  // Raised before the posts, so that a thread they wake sees it and skips the buffer.
  g_atomic_int_set(&self->eos, TRUE);
  semaphore_post(&self->semA);
  semaphore_post(&self->semB);
  SDL_CloseAudio();
  return TRUE;
}

// Application thread: releases both sides for good.
gboolean close(PmfAudioSink *sink) noexcept {
  auto *self = PMF_SDLAUDIOSINK(sink);
  g_atomic_int_set(&self->eos, TRUE);
  semaphore_post(&self->semA);
  semaphore_post(&self->semB);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return TRUE;
}

// The audio sink's writer thread: one segment into the transfer buffer.
gint write(PmfAudioSink *sink, gpointer data, guint length) noexcept {
  auto *self = PMF_SDLAUDIOSINK(sink);
  if (length != self->fmt.size)
    PMF_ERROR_OBJECT(self, "ring buffer segment length (%u) != sdl buffer len (%u)", length,
                     self->fmt.size);
  semaphore_wait(self, &self->semA);
  if (!is_eos(self))
    memcpy(self->buffer, data, std::min<guint>(length, self->fmt.size));
  semaphore_post(&self->semB);
  // Reports a full segment even after eos, when the data was dropped, so the caller does not see
  // an error.
  return gint(self->fmt.size);
}

PmfCaps *get_caps(PmfBaseSink *sink) noexcept {
  // Offers all that the template allows; the sound device itself is not asked.
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_BASE_SINK_PAD(sink)));
}

void dispose(GObject *object) noexcept {
  auto *self = PMF_SDLAUDIOSINK(object);
  g_free(self->buffer);
  // Dispose may run more than once, so the pointer is cleared. The semaphores wait for finalize,
  // which runs once.
  self->buffer = nullptr;
  G_OBJECT_CLASS(pmf_sdlaudio_sink_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  auto *self = PMF_SDLAUDIOSINK(object);
  semaphore_clear(&self->semA);
  semaphore_clear(&self->semB);
  G_OBJECT_CLASS(pmf_sdlaudio_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sdlaudio_sink_class_init(PmfSDLAudioSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "SDL audio sink", "Sink/Audio",
                                       "Output to a sound card via SDLAUDIO",
                                       "Plumora developers <dev@plumora.invalid>");

  PMF_BASE_SINK_CLASS(klass)->get_caps = get_caps;
  PmfAudioSinkClass *audio_class = PMF_AUDIO_SINK_CLASS(klass);
  audio_class->open = open;
  audio_class->prepare = prepare;
  audio_class->unprepare = unprepare;
  audio_class->close = close;
  audio_class->write = write;
}

static void pmf_sdlaudio_sink_init(PmfSDLAudioSink *self) {
  PMF_DEBUG_OBJECT(self, "initializing sdlaudiosink");
  // The same starting turns as in open and prepare, which set them again for each new run.
  semaphore_init(&self->semA, 1);
  semaphore_init(&self->semB, 0);
}
