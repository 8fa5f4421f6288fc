/* What the ALSA elements share: the debug category, the library's error reports routed into
 * it, and the PCM device's opening, caps probing, configuration and recovery. */
#pragma once

#include <alsa/asoundlib.h>
#include <pmf/audio/pmfringbuffer.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

PMF_DEBUG_CATEGORY_EXTERN(alsa_debug);

/* The handler given to the library's error hook: "alsalib error: " with the library's message
 * and, for a non-zero |err|, its text, at warning level in the "alsa" category with the
 * library's file, function and line as the location. */
void pmf_alsa_error_wrapper(const char *file, int line, const char *function, int err,
                            const char *fmt, ...) G_GNUC_PRINTF(5, 6);

G_END_DECLS

namespace pmf::alsa {

// The raw audio every ALSA element's template offers.
extern const char kTemplateCaps[];

// The PCM device of a source or sink. |device| is guarded by the element's object lock; the
// rest belongs to the state-changing thread, and to the ring buffer's thread while the device
// is prepared.
// It lives zeroed in the element's instance until pcm_init.
struct Pcm {
  pmf::ObjectLocked<gchar *> device;
  snd_pcm_t *handle;
  PmfCaps *caps;  // what the open device takes
  gint bytes_per_frame;
};

void pcm_init(Pcm *pcm);
void pcm_clear(Pcm *pcm);
// The "device" property, installed as |prop_id|, set and read under |element|'s object lock.
void install_device_property(GObjectClass *klass, guint prop_id);
void set_device(PmfElement *element, Pcm *pcm, const GValue *value);
void get_device(PmfElement *element, Pcm *pcm, GValue *value);
// Opens the device for |stream| and probes its caps.
bool pcm_open(PmfElement *element, Pcm *pcm, snd_pcm_stream_t stream);
void pcm_close(Pcm *pcm);
bool pcm_prepare(PmfElement *element, Pcm *pcm, PmfRingBufferSpec *spec);
// Stops the device, dropping what it holds, and frees its configuration.
void pcm_unprepare(Pcm *pcm);
// Drops what the device holds and makes it ready to run again.
void pcm_reset(Pcm *pcm);
// Frames written and not played yet, or recorded and not read yet.
guint pcm_delay(Pcm *pcm);
// What the open device takes, else NULL (the template then).
PmfCaps *pcm_caps(Pcm *pcm);

// Opens |device| for |stream| (blocking); on failure posts a resource error on |element| and
// returns NULL.
snd_pcm_t *open_pcm(PmfElement *element, const char *device, snd_pcm_stream_t stream);

// The formats, rates and channel counts |pcm| accepts, as raw-audio caps (transfer full); NULL
// when the device cannot be asked.
PmfCaps *probe_caps(PmfElement *element, snd_pcm_t *pcm);

// Sets |pcm| to the format of |spec| with periods near its latency time and a buffer near its
// buffer time, and writes back the segment layout the device took. A format, rate or channel
// count the device cannot take exactly posts a negotiation error and fails.
bool configure(PmfElement *element, snd_pcm_t *pcm, PmfRingBufferSpec *spec);

// Brings |pcm| back after an overrun or underrun (-EPIPE) or a suspend (-ESTRPIPE); the error
// still left, 0 when recovered.
int recover(PmfElement *element, snd_pcm_t *pcm, int err);

}  // namespace pmf::alsa
