// The ALSA elements' device code.

#include "plugins-vellam/ext/alsa/pmfalsa.h"

#include <pmf/cxx/lock.h>

#include <cstdarg>
#include <new>

// Opens, probes, configures and recovers the PCM device behind the playback and recording
// elements. pcm_open turns the device name into a handle and the caps it accepts. pcm_prepare then
// applies a ring buffer spec and writes the segment layout back into it, and pcm_unprepare and
// pcm_close undo the two steps in reverse order. All state sits in the caller's Pcm, whose device
// name is read and replaced under the element's object lock.
PMF_DEBUG_CATEGORY(alsa_debug);
#define PMF_CAT_DEFAULT alsa_debug

// The message is expanded here and passed on as a %s argument, so a percent sign in it is not read
// as a format again. With the text "open failed" and err -ENOENT the log reads "alsalib error:
// open failed: No such file or directory"; with err 0 the part after the text is left out.
void pmf_alsa_error_wrapper(const char *file, int line, const char *function, int err,
                            const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  gchar *message = g_strdup_vprintf(fmt, args);
  va_end(args);
  pmf_debug_log(alsa_debug, PMF_LEVEL_WARNING, file, function, line, nullptr,
                "alsalib error: %s%s%s", message, err ? ": " : "", err ? snd_strerror(err) : "");
  g_free(message);
}

namespace pmf::alsa {

// 1234 and 4321 are the values of G_LITTLE_ENDIAN and G_BIG_ENDIAN. The 8-bit, mu-law and A-law
// entries carry no endianness, and structure_of leaves the field out for the same formats so that
// the two can intersect.
const char kTemplateCaps[] =
    "audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, false }, "
    "width=(int)32, depth=(int)32, rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, false }, "
    "width=(int)32, depth=(int)24, rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, false }, "
    "width=(int)24, depth=(int)24, rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, false }, "
    "width=(int)16, depth=(int)16, rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-raw-int, signed=(boolean){ true, false }, width=(int)8, depth=(int)8, "
    "rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-raw-float, endianness=(int){ 1234, 4321 }, width=(int){ 32, 64 }, "
    "rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-mulaw, rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]; "
    "audio/x-alaw, rate=(int)[ 1, MAX ], channels=(int)[ 1, MAX ]";

namespace {

// The ALSA format of the raw audio |spec| describes, or SND_PCM_FORMAT_UNKNOWN.
snd_pcm_format_t format_of(const PmfRingBufferSpec *spec) {
  switch (spec->type) {
    case PMF_BUFTYPE_LINEAR:
      // ALSA takes the significant bits first, then the bits of storage, then an "unsigned" flag,
      // hence the inverted sign. Signed little-endian depth 24 in width 32 gives S24_LE, while
      // depth 24 in width 24 gives the packed S24_3LE.
      return snd_pcm_build_linear_format(spec->depth, spec->width, spec->sign ? 0 : 1,
                                         spec->bigend ? 1 : 0);
    case PMF_BUFTYPE_FLOAT:
      if (spec->width == 32)
        return spec->bigend ? SND_PCM_FORMAT_FLOAT_BE : SND_PCM_FORMAT_FLOAT_LE;
      if (spec->width == 64)
        return spec->bigend ? SND_PCM_FORMAT_FLOAT64_BE : SND_PCM_FORMAT_FLOAT64_LE;
      return SND_PCM_FORMAT_UNKNOWN;
    case PMF_BUFTYPE_MU_LAW:
      return SND_PCM_FORMAT_MU_LAW;
    case PMF_BUFTYPE_A_LAW:
      return SND_PCM_FORMAT_A_LAW;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

// The caps structure of an ALSA format without its rate and channels, or NULL for a format
// the elements do not carry.
PmfStructure *structure_of(snd_pcm_format_t format) {
  switch (format) {
    case SND_PCM_FORMAT_FLOAT_LE:
    case SND_PCM_FORMAT_FLOAT_BE:
    case SND_PCM_FORMAT_FLOAT64_LE:
    case SND_PCM_FORMAT_FLOAT64_BE:
      return pmf_structure_new("audio/x-raw-float", "width", G_TYPE_INT,
                               snd_pcm_format_physical_width(format), "endianness", G_TYPE_INT,
                               snd_pcm_format_big_endian(format) ? G_BIG_ENDIAN : G_LITTLE_ENDIAN,
                               NULL);
    case SND_PCM_FORMAT_MU_LAW:
      return pmf_structure_new_empty("audio/x-mulaw");
    case SND_PCM_FORMAT_A_LAW:
      return pmf_structure_new_empty("audio/x-alaw");
    default:
      break;
  }
  // The test is against 1 because the library answers 0 for a format that is not linear and may
  // answer with a negative error.
  if (snd_pcm_format_linear(format) != 1)
    return nullptr;
  // The physical width counts padding and the plain width only the significant bits: S24_LE gives
  // width 32 and depth 24, S24_3LE gives 24 and 24.
  const int width = snd_pcm_format_physical_width(format);
  const int depth = snd_pcm_format_width(format);
  if (width != 8 && width != 16 && width != 24 && width != 32)
    return nullptr;
  PmfStructure *s =
      pmf_structure_new("audio/x-raw-int", "width", G_TYPE_INT, width, "depth", G_TYPE_INT, depth,
                        "signed", G_TYPE_BOOLEAN, snd_pcm_format_signed(format) == 1, NULL);
  // A single byte has no byte order, so 8-bit formats get no endianness field.
  if (width > 8)
    pmf_structure_set(s, "endianness", G_TYPE_INT,
                      snd_pcm_format_big_endian(format) == 1 ? G_BIG_ENDIAN : G_LITTLE_ENDIAN,
                      NULL);
  return s;
}

// The limits are cut to G_MAXINT before the cast, as a larger unsigned value would turn negative:
// 8000 to 4294967295 becomes [8000, 2147483647]. Equal limits, such as 48000 and 48000, are stored
// as a plain integer because a range needs two different ends. In a range, a limit of 0 is raised
// to 1.
void set_range(PmfStructure *s, const char *field, unsigned min, unsigned max) {
  const int lo = static_cast<int>(MIN(min, static_cast<unsigned>(G_MAXINT)));
  const int hi = static_cast<int>(MIN(max, static_cast<unsigned>(G_MAXINT)));
  if (lo == hi)
    pmf_structure_set(s, field, G_TYPE_INT, lo, NULL);
  else
    pmf_structure_set(s, field, PMF_TYPE_INT_RANGE, MAX(lo, 1), MAX(hi, 1), NULL);
}

}  // namespace

snd_pcm_t *open_pcm(PmfElement *element, const char *device, snd_pcm_stream_t stream) {
  snd_pcm_t *pcm = nullptr;
  const int err = snd_pcm_open(&pcm, device, stream, 0);
  if (err < 0) {
    // A busy device gets its own error code and text, so that the application can tell it from a
    // device that failed to open for another reason.
    if (err == -EBUSY)
      PMF_ELEMENT_ERROR(element, RESOURCE, BUSY,
                        ("Could not open audio device for %s. "
                         "Device is being used by another application.",
                         stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "recording"),
                        ("Device '%s' is busy", device));
    else if (stream == SND_PCM_STREAM_PLAYBACK)
      PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE,
                        ("Could not open audio device for playback."),
                        ("snd_pcm_open of '%s' failed: %s", device, snd_strerror(err)));
    else
      PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ,
                        ("Could not open audio device for recording."),
                        ("snd_pcm_open of '%s' failed: %s", device, snd_strerror(err)));
    return nullptr;
  }
  PMF_DEBUG_OBJECT(element, "opened '%s'", device);
  return pcm;
}

PmfCaps *probe_caps(PmfElement *element, snd_pcm_t *pcm) {
  snd_pcm_hw_params_t *params;
  snd_pcm_hw_params_alloca(&params);
  // This fills params with every configuration the device has. The queries and format tests below
  // read that space without narrowing it, so their order does not matter.
  if (snd_pcm_hw_params_any(pcm, params) < 0) {
    PMF_WARNING_OBJECT(element, "cannot ask the device for its formats");
    return nullptr;
  }
  // The starting values are the widest range, so a query that writes nothing restricts nothing.
  unsigned rate_min = 1, rate_max = G_MAXINT, channels_min = 1, channels_max = G_MAXINT;
  snd_pcm_hw_params_get_rate_min(params, &rate_min, nullptr);
  snd_pcm_hw_params_get_rate_max(params, &rate_max, nullptr);
  snd_pcm_hw_params_get_channels_min(params, &channels_min);
  snd_pcm_hw_params_get_channels_max(params, &channels_max);

  PmfCaps *caps = pmf_caps_new_empty();
  for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
    const auto format = static_cast<snd_pcm_format_t>(f);
    if (snd_pcm_hw_params_test_format(pcm, params, format) < 0)
      continue;
    PmfStructure *s = structure_of(format);
    if (!s)
      continue;
    // The limits were read once for the whole device, not for each format. A combination these
    // caps allow can therefore still be refused later, in configure.
    set_range(s, "rate", rate_min, rate_max);
    set_range(s, "channels", channels_min, channels_max);
    pmf_caps_append_structure(caps, s);
  }
  PMF_DEBUG_OBJECT(element, "device caps %" PMF_PTR_FORMAT, caps);
  return caps;
}

// Each setter narrows the space left by the one before it, and the first failure ends the chain.
// The hardware parameters must be installed before the sizes are read and the software parameters
// are derived from them. On failure the spec's segment fields are left as they were.
bool configure(PmfElement *element, snd_pcm_t *pcm, PmfRingBufferSpec *spec) {
  const snd_pcm_format_t format = format_of(spec);
  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = static_cast<unsigned>(spec->rate);
  int err;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      format == SND_PCM_FORMAT_UNKNOWN ||
      (err = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(spec->channels))) < 0 ||
      (err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0 ||
      rate != static_cast<unsigned>(spec->rate)) {
    PMF_ELEMENT_ERROR(element, CORE, NEGOTIATION, (NULL),
                      ("The device cannot take %d channels of %s at %d Hz: %s", spec->channels,
                       snd_pcm_format_name(format), spec->rate,
                       err < 0 ? snd_strerror(err) : "rate not available"));
    return false;
  }
  // Both times are in microseconds and are cut to the range of unsigned before the cast. They are
  // only wishes: the device picks values near them, which is why the real sizes are read back
  // after the parameters are installed.
  unsigned buffer_time = static_cast<unsigned>(MIN(spec->buffer_time, G_MAXUINT));
  unsigned period_time = static_cast<unsigned>(MIN(spec->latency_time, G_MAXUINT));
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_time, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_time, nullptr);
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Unable to set the hardware parameters: %s", snd_strerror(err)));
    return false;
  }
  snd_pcm_uframes_t buffer_size = 0, period_size = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &buffer_size);
  snd_pcm_hw_params_get_period_size(hw, &period_size, nullptr);

  snd_pcm_sw_params_t *sw;
  snd_pcm_sw_params_alloca(&sw);
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer_size - period_size)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, period_size)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Unable to set the software parameters: %s", snd_strerror(err)));
    return false;
  }

  // A segment is one period in bytes: 480 frames of 4 bytes give a segsize of 1920, and a buffer
  // of 9600 frames gives 20 segments. The inner MAX avoids a division by zero, and the outer one
  // keeps at least two segments.
  spec->segsize = static_cast<gint>(period_size) * spec->bytes_per_sample;
  spec->segtotal = static_cast<gint>(MAX(buffer_size / MAX(period_size, 1u), 2u));
  PMF_DEBUG_OBJECT(element, "buffer of %lu frames in periods of %lu", buffer_size, period_size);
  return true;
}

void pcm_init(Pcm *pcm) {
  // The instance is zeroed memory in which no C++ constructor has run, so the wrapper is
  // constructed in place.
  new (&pcm->device) pmf::ObjectLocked<gchar *>(g_strdup("default"));
}

void pcm_clear(Pcm *pcm) {
  pcm_close(pcm);
  // The name is reached without the lock here, so no other thread may be using the element any
  // more.
  gchar *&device = pcm->device.unshared();
  g_free(device);
  device = nullptr;
}

void install_device_property(GObjectClass *klass, guint prop_id) {
  g_object_class_install_property(
      klass, prop_id,
      g_param_spec_string("device", "Device",
                          "ALSA device, as defined in an asound configuration file", "default",
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

void set_device(PmfElement *element, Pcm *pcm, const GValue *value) {
  // The copy is made before the lock is taken, to hold the lock briefly. A NULL value falls back
  // to "default", so the stored name is not NULL. A device that is already open is not touched;
  // the new name counts from the next pcm_open.
  gchar *device = g_value_dup_string(value);
  pmf::MutexGuard guard(pmf::object_lock(element));
  gchar *&current = pcm->device.get(element);
  g_free(current);
  current = device ? device : g_strdup("default");
}

void get_device(PmfElement *element, Pcm *pcm, GValue *value) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  // g_value_set_string copies the name while the lock is held, so a later set_device cannot free
  // it under the reader.
  g_value_set_string(value, pcm->device.get(element));
}

bool pcm_open(PmfElement *element, Pcm *pcm, snd_pcm_stream_t stream) {
  gchar *device;
  {
    // A private copy lets the open run without the lock, although it may block, and set_device may
    // free the shared string meanwhile.
    pmf::MutexGuard guard(pmf::object_lock(element));
    device = g_strdup(pcm->device.get(element));
  }
  pcm->handle = open_pcm(element, device, stream);
  g_free(device);
  if (!pcm->handle)
    return false;
  // A failed probe does not fail the open: caps stays NULL and pcm_caps then returns NULL.
  pcm->caps = probe_caps(element, pcm->handle);
  return true;
}

// Each field is reset once released, so a second call does nothing. pcm_clear relies on this when
// the device was closed before.
void pcm_close(Pcm *pcm) {
  if (pcm->handle) {
    snd_pcm_close(pcm->handle);
    pcm->handle = nullptr;
  }
  if (pcm->caps) {
    pmf_caps_unref(pcm->caps);
    pcm->caps = nullptr;
  }
}

// Needs the handle from a successful pcm_open. The device can only be prepared after configure has
// installed its hardware parameters.
bool pcm_prepare(PmfElement *element, Pcm *pcm, PmfRingBufferSpec *spec) {
  if (!configure(element, pcm->handle, spec))
    return false;
  pcm->bytes_per_frame = spec->bytes_per_sample;
  const int err = snd_pcm_prepare(pcm->handle);
  if (err < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Unable to prepare the device: %s", snd_strerror(err)));
    return false;
  }
  return true;
}

// The stream is stopped first because the configuration cannot be freed while it runs. The handle
// stays open, so pcm_prepare can follow with another spec.
void pcm_unprepare(Pcm *pcm) {
  snd_pcm_drop(pcm->handle);
  snd_pcm_hw_free(pcm->handle);
}

// Dropping leaves the device stopped but configured, and it must be prepared again before it
// accepts or delivers frames.
void pcm_reset(Pcm *pcm) {
  snd_pcm_drop(pcm->handle);
  snd_pcm_prepare(pcm->handle);
}

guint pcm_delay(Pcm *pcm) {
  snd_pcm_sframes_t frames = 0;
  // The library can report a negative delay, for instance after an underrun. That, an error and a
  // closed device all count as 0, as the unsigned result could not carry a negative number.
  if (!pcm->handle || snd_pcm_delay(pcm->handle, &frames) < 0 || frames < 0)
    return 0;
  return static_cast<guint>(frames);
}

PmfCaps *pcm_caps(Pcm *pcm) {
  // The caller gets its own reference, which stays valid after pcm_close drops the one held here.
  return pcm->caps ? pmf_caps_ref(pcm->caps) : nullptr;
}

int recover(PmfElement *element, snd_pcm_t *pcm, int err) {
  if (err == -EPIPE) {
    PMF_DEBUG_OBJECT(element, "buffer under- or overrun");
    err = snd_pcm_prepare(pcm);
    return err < 0 ? err : 0;
  }
  if (err == -ESTRPIPE) {
    // Resuming answers -EAGAIN while the hardware is still suspended, so it is tried again every
    // 100 ms, blocking the caller. If the driver cannot resume, preparing the device restarts it
    // without the frames it held.
    while ((err = snd_pcm_resume(pcm)) == -EAGAIN)
      g_usleep(100000);
    if (err < 0)
      err = snd_pcm_prepare(pcm);
    return err < 0 ? err : 0;
  }
  // Other errors are handed back unchanged for the caller to deal with.
  return err;
}

}  // namespace pmf::alsa
