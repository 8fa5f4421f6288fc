// "alsasink": playback through an ALSA PCM device.

#include "plugins-vellam/ext/alsa/pmfalsasink.h"

// Connects the audio sink base class to the shared pmf::alsa code: nearly every hook finds the Pcm
// embedded in the element and forwards to a helper. The device is opened, then prepared with the
// ring buffer's spec, and only then written to; unprepare and close undo those steps in reverse.
// The one loop kept here is sink_write, which feeds the device until a whole segment is taken or
// recovery fails.
#define PMF_CAT_DEFAULT alsa_debug

G_DEFINE_TYPE(PmfAlsaSink, pmf_alsa_sink, PMF_TYPE_AUDIO_SINK)

namespace {

enum { PROP_0, PROP_DEVICE };

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(pmf::alsa::kTemplateCaps));

// Takes an untyped pointer because a GObject instance has the same address as any of its parent
// types, so every hook can pass its own argument. The cast is unchecked.
pmf::alsa::Pcm *pcm_of(gpointer sink) {
  return &reinterpret_cast<PmfAlsaSink *>(sink)->pcm;
}

gboolean sink_open(PmfAudioSink *sink) noexcept {
  return pmf::alsa::pcm_open(PMF_ELEMENT(sink), pcm_of(sink), SND_PCM_STREAM_PLAYBACK);
}

gboolean sink_prepare(PmfAudioSink *sink, PmfRingBufferSpec *spec) noexcept {
  return pmf::alsa::pcm_prepare(PMF_ELEMENT(sink), pcm_of(sink), spec);
}

gboolean sink_unprepare(PmfAudioSink *sink) noexcept {
  pmf::alsa::pcm_unprepare(pcm_of(sink));
  return TRUE;
}

gboolean sink_close(PmfAudioSink *sink) noexcept {
  pmf::alsa::pcm_close(pcm_of(sink));
  return TRUE;
}

// Writes all of |data|, recovering from underruns on the way.
gint sink_write(PmfAudioSink *sink, gpointer data, guint length) noexcept {
  pmf::alsa::Pcm *pcm = pcm_of(sink);
  auto *bytes = static_cast<guint8 *>(data);
  // ALSA counts in frames, so bytes_per_frame must be nonzero by now and |length| should hold
  // whole frames: 4096 bytes at 4 bytes a frame are 1024 frames.
  snd_pcm_uframes_t left = length / pcm->bytes_per_frame;
  while (left > 0) {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm->handle, bytes, left);
    if (written < 0) {
      // Nothing was taken, so the same frames are offered again.
      if (written == -EAGAIN || written == -EINTR)
        continue;
      // After a successful recovery the loop goes on from the unchanged position, so the frames
      // that failed are retried and not skipped.
      if (const int err = pmf::alsa::recover(PMF_ELEMENT(sink), pcm->handle, int(written));
          err < 0) {
        PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, (NULL),
                          ("Could not write to the device: %s", snd_strerror(err)));
        return -1;
      }
      continue;
    }
    // A write may be partial: if 1000 of 1024 four-byte frames are taken, 24 remain and |bytes|
    // moves on by 4000.
    left -= static_cast<snd_pcm_uframes_t>(written);
    bytes += written * pcm->bytes_per_frame;
  }
  return static_cast<gint>(length);
}

guint sink_delay(PmfAudioSink *sink) noexcept {
  return pmf::alsa::pcm_delay(pcm_of(sink));
}

void sink_reset(PmfAudioSink *sink) noexcept {
  pmf::alsa::pcm_reset(pcm_of(sink));
}

PmfCaps *sink_get_caps(PmfBaseSink *sink) noexcept {
  return pmf::alsa::pcm_caps(pcm_of(sink));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_DEVICE)
    pmf::alsa::set_device(PMF_ELEMENT(object), pcm_of(object), value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_DEVICE)
    pmf::alsa::get_device(PMF_ELEMENT(object), pcm_of(object), value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

// The Pcm lives inside the instance, so it is cleared before the parent's finalize runs.
void finalize(GObject *object) noexcept {
  pmf::alsa::pcm_clear(pcm_of(object));
  G_OBJECT_CLASS(pmf_alsa_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_alsa_sink_class_init(PmfAlsaSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  pmf::alsa::install_device_property(gobject_class, PROP_DEVICE);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Audio sink (ALSA)", "Sink/Audio",
                                       "Output to a sound card via ALSA", "Plumora developers");
  PMF_BASE_SINK_CLASS(klass)->get_caps = sink_get_caps;

  PmfAudioSinkClass *sink_class = PMF_AUDIO_SINK_CLASS(klass);
  sink_class->open = sink_open;
  sink_class->prepare = sink_prepare;
  sink_class->unprepare = sink_unprepare;
  sink_class->close = sink_close;
  sink_class->write = sink_write;
  sink_class->delay = sink_delay;
  sink_class->reset = sink_reset;
}

// GObject zero-fills the instance but runs no C++ constructors, so the embedded Pcm gets its
// starting state here.
static void pmf_alsa_sink_init(PmfAlsaSink *self) {
  pmf::alsa::pcm_init(&self->pcm);
}
