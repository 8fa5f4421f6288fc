// "alsasrc": recording from an ALSA PCM device.

#include "plugins-vellam/ext/alsa/pmfalsasrc.h"

// Connects the audio source base class to the shared pmf::alsa code, with a capture stream in the
// Pcm embedded in the element. Open, prepare, unprepare and close forward to the helpers in that
// order, and the reads come between prepare and unprepare. Unlike playback, capture is started
// explicitly, both after the device is configured and after a reset. src_read then collects frames
// until the requested segment is full or recovery fails.
#define PMF_CAT_DEFAULT alsa_debug

G_DEFINE_TYPE(PmfAlsaSrc, pmf_alsa_src, PMF_TYPE_AUDIO_SRC)

namespace {

enum { PROP_0, PROP_DEVICE };

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(pmf::alsa::kTemplateCaps));

// Any parent-typed pointer to the element works here, since GObject parents share the address of
// the instance; the cast itself checks nothing.
pmf::alsa::Pcm *pcm_of(gpointer src) {
  return &reinterpret_cast<PmfAlsaSrc *>(src)->pcm;
}

gboolean src_open(PmfAudioSrc *src) noexcept {
  return pmf::alsa::pcm_open(PMF_ELEMENT(src), pcm_of(src), SND_PCM_STREAM_CAPTURE);
}

// Capture is started as part of preparing, so the device is already gathering frames when src_read
// is first called. If the configuration fails, the start is not attempted.
gboolean src_prepare(PmfAudioSrc *src, PmfRingBufferSpec *spec) noexcept {
  pmf::alsa::Pcm *pcm = pcm_of(src);
  if (!pmf::alsa::pcm_prepare(PMF_ELEMENT(src), pcm, spec))
    return FALSE;
  // Capture runs from the first read on.
  snd_pcm_start(pcm->handle);
  return TRUE;
}

gboolean src_unprepare(PmfAudioSrc *src) noexcept {
  pmf::alsa::pcm_unprepare(pcm_of(src));
  return TRUE;
}

gboolean src_close(PmfAudioSrc *src) noexcept {
  pmf::alsa::pcm_close(pcm_of(src));
  return TRUE;
}

// Reads |length| bytes, recovering from overruns on the way.
gint src_read(PmfAudioSrc *src, gpointer data, guint length) noexcept {
  pmf::alsa::Pcm *pcm = pcm_of(src);
  auto *bytes = static_cast<guint8 *>(data);
  // The loop counts frames while |length| counts bytes, so the frame size must be known by now:
  // 1920 bytes at 4 bytes a frame are 480 frames.
  snd_pcm_uframes_t left = length / pcm->bytes_per_frame;
  while (left > 0) {
    const snd_pcm_sframes_t read = snd_pcm_readi(pcm->handle, bytes, left);
    if (read < 0) {
      // No frames were delivered, so the read is repeated into the same place.
      if (read == -EAGAIN || read == -EINTR)
        continue;
      // A recovered overrun resumes filling at the current position, keeping the frames already
      // read; what the device lost meanwhile leaves no gap in the buffer.
      if (const int err = pmf::alsa::recover(PMF_ELEMENT(src), pcm->handle, int(read)); err < 0) {
        PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                          ("Could not read from the device: %s", snd_strerror(err)));
        return -1;
      }
      continue;
    }
    // A short read is normal: 400 of 480 four-byte frames leave 80 to read, stored 1600 bytes
    // further on.
    left -= static_cast<snd_pcm_uframes_t>(read);
    bytes += read * pcm->bytes_per_frame;
  }
  return static_cast<gint>(length);
}

guint src_delay(PmfAudioSrc *src) noexcept {
  return pmf::alsa::pcm_delay(pcm_of(src));
}

// The second start mirrors src_prepare: the stream has to be running again after the reset for
// reads to get new frames.
void src_reset(PmfAudioSrc *src) noexcept {
  pmf::alsa::Pcm *pcm = pcm_of(src);
  pmf::alsa::pcm_reset(pcm);
  snd_pcm_start(pcm->handle);
}

PmfCaps *src_get_caps(PmfBaseSrc *src) noexcept {
  return pmf::alsa::pcm_caps(pcm_of(src));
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

// Clears the embedded Pcm while the instance still exists, then chains up so that the parent types
// release their own parts.
void finalize(GObject *object) noexcept {
  pmf::alsa::pcm_clear(pcm_of(object));
  G_OBJECT_CLASS(pmf_alsa_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_alsa_src_class_init(PmfAlsaSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  pmf::alsa::install_device_property(gobject_class, PROP_DEVICE);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Audio source (ALSA)", "Source/Audio",
                                       "Read from a sound card via ALSA", "Plumora developers");
  PMF_BASE_SRC_CLASS(klass)->get_caps = src_get_caps;

  PmfAudioSrcClass *src_class = PMF_AUDIO_SRC_CLASS(klass);
  src_class->open = src_open;
  src_class->prepare = src_prepare;
  src_class->unprepare = src_unprepare;
  src_class->close = src_close;
  src_class->read = src_read;
  src_class->delay = src_delay;
  src_class->reset = src_reset;
}

// Has to set up the Pcm by hand, as GObject allocation does not run its constructor.
static void pmf_alsa_src_init(PmfAlsaSrc *self) {
  pmf::alsa::pcm_init(&self->pcm);
}
