// "faac": raw audio into MPEG-2 or MPEG-4 AAC.
#include "plugins-teskor/ext/faac/pmffaac.h"

#include <pmf/audio/multichannel.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/codec-utils.h>

#include <cstring>

// Feeds raw audio frames from the audio encoder base class to the faacEnc functions and hands the
// AAC frames back to it. set_format opens an encoder for the input's rate and channels, lets
// negotiate pick the output form, has configure copy the properties in and open the codec, then
// sets the caps built by output_caps; the codec must be configured before its decoder information
// can go into those caps. handle_frame then encodes one codec frame per call. The steps share the
// handle in PmfFaac, which close_encoder frees on a new format, on stop and at finalize.
PMF_DEBUG_CATEGORY_STATIC(faac_debug);
#define PMF_CAT_DEFAULT faac_debug

namespace {

#define RATES "{ 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000}"
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "audio/mpeg, mpegversion = (int) 4, channels = (int) [ 1, 6 ], rate = (int) " RATES
        ", stream-format = (string) { adts, raw }, base-profile = (string) { main, "
        "lc, ssr, ltp }; audio/mpeg, mpegversion = (int) 2, channels = (int) [ 1, "
        "6 ], rate = (int) " RATES
        ", stream-format = (string) { adts, raw }, profile = (string) { main, lc }"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 16, depth = (int) 16, rate = (int) " RATES
                    ", channels = (int) [ 1, 6 ] "));

// The same twelve rates as RATES, as integers for sink_caps. Change both together, or the pad
// templates and the caps from getcaps disagree.
constexpr int kRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                          32000, 44100, 48000, 64000, 88200, 96000};

enum {
  PROP_0,
  PROP_QUALITY,
  PROP_BITRATE,
  PROP_RATE_CONTROL,
  // The ids run 1, 2, 3 and then 5; the gap is harmless, as GObject needs them non-zero and
  // distinct within the class.
  PROP_TNS = 5,
  PROP_MIDSIDE,
  PROP_SHORTCTL,
};

constexpr int kVbr = 1, kAbr = 2;

// The entry with null names ends the table for GLib.
constexpr GEnumValue kBrtypes[] = {
    {kVbr, "VBR", "VBR encoding"}, {kAbr, "ABR", "ABR encoding"}, {0, NULL, NULL}};
constexpr GEnumValue kShortCtls[] = {{SHORTCTL_NORMAL, "SHORTCTL_NORMAL", "Normal block type"},
                                     {SHORTCTL_NOSHORT, "SHORTCTL_NOSHORT", "No short blocks"},
                                     {SHORTCTL_NOLONG, "SHORTCTL_NOLONG", "No long blocks"},
                                     {0, NULL, NULL}};

GType brtype_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFaacBrtype", kBrtypes);
}
GType shortctl_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFaacShortCtl", kShortCtls);
}

using Pos = PmfAudioChannelPosition;
// Row n - 1 is the speaker order for n channels; entries past n are zero-filled padding. From
// three channels on the centre comes first, the order AAC uses, so upstream has to deliver samples
// in that order and nothing here reorders them.
constexpr Pos kLayouts[6][6] = {
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT, PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
     PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
     PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
     PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT,
     PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT},
    {PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
     PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT,
     PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT, PMF_AUDIO_CHANNEL_POSITION_LFE},
};

// The sink caps, made once per process.
PmfCaps *sink_caps() {
  // A function-local static is initialised once even when threads race to it, and the reference it
  // holds stays for the life of the process. Callers borrow the pointer and must not unref it.
  static PmfCaps *caps = [] {
    PmfCaps *made = pmf_caps_new_empty();
    GValue rates = G_VALUE_INIT, rate = G_VALUE_INIT;
    g_value_init(&rates, PMF_TYPE_LIST);
    g_value_init(&rate, G_TYPE_INT);
    for (int r : kRates) {
      g_value_set_int(&rate, r);
      pmf_value_list_append_value(&rates, &rate);
    }
    // One structure per channel count, because the position list differs in length and content
    // with the count.
    for (int channels = 1; channels <= 6; ++channels) {
      PmfStructure *s = pmf_structure_new("audio/x-raw-int", "endianness", G_TYPE_INT, 1234,
                                          "signed", G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT, 16,
                                          "depth", G_TYPE_INT, 16, NULL);
      pmf_structure_set_value(s, "rate", &rates);
      // The channel count goes in before the positions: the next call gets a bare array, so the
      // structure is where the number of valid entries can be found. For two channels it takes row
      // 1, front left and front right.
      pmf_structure_set(s, "channels", G_TYPE_INT, channels, NULL);
      pmf_audio_set_channel_positions(s, kLayouts[channels - 1]);
      pmf_caps_append_structure(made, s);
    }
    g_value_unset(&rate);
    g_value_unset(&rates);
    PMF_INFO("Generated sinkcaps: %" PMF_PTR_FORMAT, made);
    return made;
  }();
  return caps;
}

}  // namespace

// Defines pmf_faac_get_type and pmf_faac_parent_class and declares the static class_init and init
// functions, which is why those two stand outside the unnamed namespace below.
G_DEFINE_TYPE(PmfFaac, pmf_faac, PMF_TYPE_AUDIO_ENCODER)

namespace {

// Clears the field before closing, so a repeated call, such as finalize after stop, finds null and
// does nothing.
void close_encoder(PmfFaac *faac) {
  if (faac->handle)
    faacEncClose(std::exchange(faac->handle, nullptr));
}

gboolean start(PmfAudioEncoder *enc) noexcept {
  PMF_DEBUG_OBJECT(enc, "start");
  return TRUE;
}

gboolean stop(PmfAudioEncoder *enc) noexcept {
  PMF_DEBUG_OBJECT(enc, "stop");
  close_encoder(PMF_FAAC(enc));
  return TRUE;
}

PmfCaps *getcaps(PmfAudioEncoder *enc) noexcept {
  return pmf_audio_encoder_proxy_getcaps(enc, sink_caps());
}

// Output MPEG version, stream format and profile from what downstream allows.
void negotiate(PmfFaac *faac) {
  // The reference is adopted, so the caps are released on each way out of the function. Null or
  // empty caps leave the defaults that set_format wrote just before: MPEG-4, raw, low complexity.
  pmf::CapsRef allowed(pmf::kAdopt, pmf_pad_get_allowed_caps(PMF_AUDIO_ENCODER_SRC_PAD(faac)));
  PMF_DEBUG_OBJECT(faac, "allowed caps: %" PMF_PTR_FORMAT, allowed.get());
  if (!allowed || pmf_caps_is_empty(allowed.get()))
    return;
  // Only the first structure counts, so downstream's order of preference decides when several are
  // allowed.
  const PmfStructure *s = pmf_caps_get_structure(allowed.get(), 0);
  if (const gchar *format = pmf_structure_get_string(s, "stream-format")) {
    if (g_str_equal(format, "adts")) {
      PMF_DEBUG_OBJECT(faac, "use ADTS format for output");
      faac->outputformat = 1;
    } else if (g_str_equal(format, "raw")) {
      PMF_DEBUG_OBJECT(faac, "use RAW format for output");
      faac->outputformat = 0;
    } else {
      PMF_DEBUG_OBJECT(faac, "unknown stream-format: %s", format);
      faac->outputformat = 0;
    }
  }
  if (const gchar *profile = pmf_structure_get_string(s, "profile")) {
    static constexpr struct {
      const char *name;
      int type;
    } kProfiles[] = {{"main", MAIN}, {"lc", LOW}, {"ssr", SSR}, {"ltp", LTP}};
    // A profile name outside the table ends up as low complexity; a structure without the field
    // keeps the value set_format chose.
    faac->profile = LOW;
    for (const auto &p : kProfiles)
      if (g_str_equal(profile, p.name))
        faac->profile = p.type;
  }
  gint mpegversion;
  // Folds the version to the two values the rest of the code tests for: 4 stays 4, and anything
  // else becomes 2.
  if (pmf_structure_get_int(s, "mpegversion", &mpegversion))
    faac->mpegversion = mpegversion != 4 ? 2 : 4;
}

// Returns new caps that the caller owns, or null when the decoder information cannot be had or
// parsed. Must run after configure, since the encoder has no decoder information before a
// configuration was set.
PmfCaps *output_caps(PmfFaac *faac) {
  PmfCaps *caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, faac->mpegversion,
                                      "channels", G_TYPE_INT, faac->channels, "rate", G_TYPE_INT,
                                      faac->samplerate, "stream-format", G_TYPE_STRING,
                                      faac->outputformat ? "adts" : "raw", NULL);
  if (faac->mpegversion == 4) {
    PMF_DEBUG_OBJECT(faac, "retrieving decoder info");
    const std::uint8_t *info = nullptr;
    unsigned long length = 0;
    // The failure test comes first, so |info| is parsed only when the encoder has filled it in.
    // The helper derives the level and profile fields from these bytes, and faac->profile is not
    // consulted for MPEG-4.
    if (faacEncGetDecoderSpecificInfo(faac->handle, &info, &length) < 0 ||
        !pmf_codec_utils_aac_caps_set_level_and_profile(caps, info, guint(length))) {
      PMF_ERROR_OBJECT(faac, "Invalid codec data");
      pmf_caps_unref(caps);
      return nullptr;
    }
    // Raw frames have no header to describe them, so the decoder needs these bytes from the caps;
    // with ADTS the header before each frame does that job.
    if (!faac->outputformat) {
      PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(length));
      std::memcpy(PMF_BUFFER_DATA(codec_data), info, length);
      pmf_caps_set_simple(caps, "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
      pmf_buffer_unref(codec_data);
    }
  } else {
    // MPEG-2 caps get the profile straight from the negotiated value, with "lc" for whatever is
    // not one of the other three.
    const char *profile = faac->profile == SSR    ? "ssr"
                          : faac->profile == LTP  ? "ltp"
                          : faac->profile == MAIN ? "main"
                                                  : "lc";
    pmf_caps_set_simple(caps, "profile", G_TYPE_STRING, profile, NULL);
  }
  return caps;
}

// Fills the encoder's own configuration in place and hands the same pointer back to be applied.
// Returns FALSE when the codec refuses it, for instance with the SSR profile.
gboolean configure(PmfFaac *faac) {
  faacEncConfiguration *conf = faacEncGetCurrentConfiguration(faac->handle);
  // Held while the properties are copied, so that a set_property from another thread cannot slip
  // in between and mix old and new settings. It is released before the warning and the opening of
  // the codec, which then run without it.
  pmf::object_lock(faac)->lock();
  conf->mpegVersion = faac->mpegversion == 2 ? MPEG2 : MPEG4;
  conf->aacObjectType = guint(faac->profile);
  conf->allowMidside = guint(faac->midside);
  conf->useLfe = 0;
  conf->useTns = guint(faac->tns);
  if (faac->brtype == kVbr) {
    conf->quantqual = gulong(faac->quality);
    // Zero is what selects variable bit rate; a rate left here would make the encoder ignore the
    // quality.
    conf->bitRate = 0;
  } else if (faac->brtype == kAbr) {
    // The property is the total and the field is per channel: 128000 for stereo becomes 64000. The
    // division drops a remainder.
    conf->bitRate = gulong(faac->bitrate / faac->channels);
  }
  conf->inputFormat = guint(faac->format);
  conf->outputFormat = guint(faac->outputformat);
  conf->shortctl = faac->shortctl;
  conf->bandWidth = 0;
  pmf::object_lock(faac)->unlock();

  // The AAC limit of 6144 bits per channel in a frame of 1024 samples, as bits per second: 44100
  // Hz gives 264600 and 8000 Hz gives 48000. At 8000 Hz the default 128000 in stereo, 64000 a
  // channel, is therefore lowered to 48000. Variable bit rate has 0 here and passes.
  const guint ceiling = guint(faac->samplerate * 6144.0 / 1024 + 0.5);
  if (conf->bitRate > ceiling) {
    PMF_ELEMENT_WARNING(faac, RESOURCE, SETTINGS, (NULL),
                        ("bitrate %lu exceeds maximum allowed bitrate of %u for samplerate %d. "
                         "Setting bitrate to %u",
                         conf->bitRate, ceiling, faac->samplerate, ceiling));
    // Only the encoder's configuration is lowered. The property keeps the value that was set, so a
    // later format with a higher rate can use it in full.
    conf->bitRate = ceiling;
  }
  if (!faacEncSetConfiguration(faac->handle, conf)) {
    PMF_WARNING_OBJECT(faac, "Faac doesn't support the current configuration");
    return FALSE;
  }
  // Rounds to whole kilobits per channel before multiplying: 64000 in stereo logs 128. With
  // variable bit rate it logs 0.
  PMF_DEBUG_OBJECT(faac, "average bitrate: %lu kbps",
                   faac->channels * ((conf->bitRate + 500) / 1000));
  PMF_DEBUG_OBJECT(faac, "quantization quality: %ld", conf->quantqual);
  PMF_DEBUG_OBJECT(faac, "bandwidth: %d Hz", conf->bandWidth);
  return TRUE;
}

// Rebuilds the encoder for a new input format. The fields are written only once the new encoder is
// open; if opening fails the handle stays null, and handle_frame then answers "not negotiated".
gboolean set_format(PmfAudioEncoder *enc, PmfAudioInfo *info) noexcept {
  auto *faac = PMF_FAAC(enc);
  gint format, bps;
  if (info->is_int) {
    switch (info->width) {
      case 16:
        format = FAAC_INPUT_16BIT;
        bps = 2;
        break;
      case 24:
      case 32:
        format = FAAC_INPUT_32BIT;
        bps = 4;
        break;
      default:
        g_critical("file %s: line %d: should not be reached", __FILE__, __LINE__);
        return FALSE;
    }
  } else {
    format = FAAC_INPUT_FLOAT;
    bps = 4;
  }
  // Rate and channels are fixed when an encoder is opened, so a new format cannot reuse the old
  // one.
  close_encoder(faac);
  unsigned long samples = 0, bytes = 0;
  faacEncHandle handle = faacEncOpen(gulong(info->rate), guint(info->channels), &samples, &bytes);
  if (!handle) {
    PMF_ELEMENT_ERROR(faac, LIBRARY, SETTINGS, (NULL), (NULL));
    return FALSE;
  }
  faac->channels = info->channels;
  faac->samplerate = info->rate;
  faac->format = format;
  faac->bps = bps;
  faac->handle = handle;
  // Defaults first, because negotiate overwrites just the fields that downstream names. Without
  // this reset, choices from an earlier format would linger.
  faac->profile = LOW;
  faac->mpegversion = 4;
  faac->outputformat = 0;
  faac->bytes = bytes;
  // The encoder counts samples over all channels, the base class per channel: 2048 for stereo
  // becomes 1024.
  faac->samples = samples / guint(info->channels);

  negotiate(faac);
  gboolean ok = configure(faac);
  if (ok) {
    pmf::CapsRef caps(pmf::kAdopt, output_caps(faac));
    // Null caps mean output_caps failed, and the format is then refused as a whole.
    ok = caps && pmf_pad_set_caps(PMF_AUDIO_ENCODER_SRC_PAD(faac), caps.get());
    PMF_DEBUG_OBJECT(faac, "src pad caps: %" PMF_PTR_FORMAT, caps.get());
  }
  // Asked for after configure, since the encoder reports 0 until a configuration was set.
  faac->priming = ok ? faacEncGetPrimingSamples(faac->handle) : 0;
  // Equal minimum and maximum, together with a frame maximum of 1, make the base class cut the
  // input into single codec frames.
  pmf_audio_encoder_set_frame_samples_min(enc, gint(faac->samples));
  pmf_audio_encoder_set_frame_samples_max(enc, gint(faac->samples));
  pmf_audio_encoder_set_frame_max(enc, 1);
  return ok;
}

// Encodes one frame, or drains the codec when |in| is null. Depends on set_format for the handle,
// the buffer size and the sample width.
PmfFlowReturn handle_frame(PmfAudioEncoder *enc, PmfBuffer *in) noexcept {
  auto *faac = PMF_FAAC(enc);
  if (!faac->handle)
    return PMF_FLOW_NOT_NEGOTIATED;
  // Sized for the largest output the encoder announced when opened, as the real length is known
  // only after encoding.
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(faac->bytes));
  // The count covers all channels: 4096 bytes of 16-bit stereo are 2048 samples.
  const int written = faacEncEncode(faac->handle, in ? PMF_BUFFER_DATA(in) : nullptr,
                                    in ? PMF_BUFFER_SIZE(in) / guint(faac->bps) : 0,
                                    PMF_BUFFER_DATA(out), guint(faac->bytes));
  if (written < 0) {
    pmf_buffer_unref(out);
    PMF_ELEMENT_ERROR(faac, LIBRARY, ENCODE, (NULL), (NULL));
    return PMF_FLOW_ERROR;
  }
  // Nothing written is no error: the codec may hold back its first frames, and when draining it
  // means that it is empty.
  if (written == 0) {
    PMF_LOG_OBJECT(faac, "encoder return: %d", written);
    pmf_buffer_unref(out);
    // Drained: input after this starts a new stream, with its priming again.
    if (!in)
      faac->priming = faacEncGetPrimingSamples(faac->handle);
    return PMF_FLOW_OK;
  }
  // Cuts the buffer's size from the worst case to the bytes written, so no unused tail goes
  // downstream.
  PMF_BUFFER_SIZE(out) = guint(written);
  // The first frames out hold the codec's priming, before the input's first sample: they go
  // out without a time, which containers place before the start (and mark to be dropped
  // where they can).
  if (faac->priming >= faac->samples) {
    // Counts down in whole frames: with 1024 samples of priming and frames of 1024, the first
    // frame goes out here and the next one normally. A remainder shorter than a frame stays in the
    // counter, and frames from then on are timed.
    faac->priming -= faac->samples;
    return pmf_audio_encoder_finish_priming(enc, out, gint(faac->samples));
  }
  return pmf_audio_encoder_finish_frame(enc, out, gint(faac->samples));
}

// Stores the value under the lock that configure reads it with; the running encoder is not
// touched.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *faac = PMF_FAAC(object);
  pmf::MutexGuard guard(pmf::object_lock(faac));
  switch (prop_id) {
    case PROP_QUALITY:
      faac->quality = g_value_get_int(value);
      break;
    case PROP_BITRATE:
      faac->bitrate = g_value_get_int(value);
      break;
    case PROP_RATE_CONTROL:
      faac->brtype = g_value_get_enum(value);
      break;
    case PROP_TNS:
      faac->tns = g_value_get_boolean(value);
      break;
    case PROP_MIDSIDE:
      faac->midside = g_value_get_boolean(value);
      break;
    case PROP_SHORTCTL:
      faac->shortctl = g_value_get_enum(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Gives back the stored property, which for the bit rate can be higher than the limit configure
// applied.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *faac = PMF_FAAC(object);
  pmf::MutexGuard guard(pmf::object_lock(faac));
  switch (prop_id) {
    case PROP_QUALITY:
      g_value_set_int(value, faac->quality);
      break;
    case PROP_BITRATE:
      g_value_set_int(value, faac->bitrate);
      break;
    case PROP_RATE_CONTROL:
      g_value_set_enum(value, faac->brtype);
      break;
    case PROP_TNS:
      g_value_set_boolean(value, faac->tns);
      break;
    case PROP_MIDSIDE:
      g_value_set_boolean(value, faac->midside);
      break;
    case PROP_SHORTCTL:
      g_value_set_enum(value, faac->shortctl);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Closes an encoder that stop did not, then chains up last, because the parent's finalize ends the
// object's life.
void finalize(GObject *object) noexcept {
  close_encoder(PMF_FAAC(object));
  G_OBJECT_CLASS(pmf_faac_parent_class)->finalize(object);
}

}  // namespace

static void pmf_faac_class_init(PmfFaacClass *klass) {
  // Comes first so that the category exists before other code of the element logs to it.
  PMF_DEBUG_CATEGORY_INIT(faac_debug, "faac", 0, "AAC encoding");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The construct flag makes GObject set each property to its default when an element is created,
  // so the defaults below are the single place that defines them.
  constexpr auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_int("quality", "Quality (%)", "Variable bitrate (VBR) quantizer quality in %", 1,
                       1000, 100, flags));
  g_object_class_install_property(
      gobject_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Bitrate (bps)", "Average Bitrate (ABR) in bits/sec", 8000,
                       320000, 128000, flags));
  g_object_class_install_property(
      gobject_class, PROP_RATE_CONTROL,
      g_param_spec_enum("rate-control", "Rate Control (ABR/VBR)", "Encoding bitrate type (VBR/ABR)",
                        brtype_get_type(), kVbr, flags));
  g_object_class_install_property(
      gobject_class, PROP_TNS,
      g_param_spec_boolean("tns", "TNS", "Use temporal noise shaping", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_MIDSIDE,
      g_param_spec_boolean("midside", "Midside", "Allow mid/side encoding", TRUE, flags));
  g_object_class_install_property(
      gobject_class, PROP_SHORTCTL,
      g_param_spec_enum("shortctl", "Block type", "Block type encorcing", shortctl_get_type(),
                        SHORTCTL_NORMAL, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "AAC audio encoder", "Codec/Encoder/Audio",
                                       "Free MPEG-2/4 AAC encoder", "Plumora developers");

  PmfAudioEncoderClass *base_class = PMF_AUDIO_ENCODER_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->set_format = set_format;
  base_class->handle_frame = handle_frame;
  base_class->getcaps = getcaps;
}

// Empty because GObject zero-fills the instance, which leaves the handle null, and the construct
// properties supply their own defaults.
static void pmf_faac_init(PmfFaac *) {}
