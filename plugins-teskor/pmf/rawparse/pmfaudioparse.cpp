// "audioparse": raw audio framed by its properties.
#include "plugins-teskor/pmf/rawparse/pmfaudioparse.h"

namespace {

// Describes a bare stream of audio samples to the raw parse base class by means of the element's
// properties. set_property stores them under the object lock; when the element starts, the base
// calls get_caps for the caps of the source pad and then get_framing for the size and rate of one
// frame, a frame being one sample for every channel. The two enum types are registered during
// class setup, because the property specs need them. No stream bytes are handled here: queueing,
// cutting and timing belong to the base.
enum {
  PROP_0,
  PROP_FORMAT,
  PROP_RATE,
  PROP_CHANNELS,
  PROP_WIDTH,
  PROP_DEPTH,
  PROP_SIGNED,
  PROP_ENDIANNESS,
};

// These defaults serve both the property specs and the instance setup, which must agree.
// kDefaultWidth is the default depth as well.
constexpr gint kDefaultRate = 44100;
constexpr gint kDefaultChannels = 2;
constexpr gint kDefaultWidth = 16;
// A buffer holds at most a tenth of a second at the largest rate.
constexpr guint kFramesPerBuffer = 19200;

// g_enum_register_static keeps a pointer to this table instead of copying it, so it must last as
// long as the process. The zeroed entry marks the end.
const GEnumValue kFormats[] = {
    {PMF_AUDIO_PARSE_FORMAT_INT, "PMF_AUDIO_PARSE_FORMAT_INT", "int"},
    {PMF_AUDIO_PARSE_FORMAT_FLOAT, "PMF_AUDIO_PARSE_FORMAT_FLOAT", "float"},
    {PMF_AUDIO_PARSE_FORMAT_ALAW, "PMF_AUDIO_PARSE_FORMAT_ALAW", "alaw"},
    {PMF_AUDIO_PARSE_FORMAT_MULAW, "PMF_AUDIO_PARSE_FORMAT_MULAW", "mulaw"},
    {0, NULL, NULL},
};

const GEnumValue kEndianness[] = {
    {PMF_AUDIO_PARSE_ENDIANNESS_LITTLE, "PMF_AUDIO_PARSE_ENDIANNESS_LITTLE", "little"},
    {PMF_AUDIO_PARSE_ENDIANNESS_BIG, "PMF_AUDIO_PARSE_ENDIANNESS_BIG", "big"},
    {0, NULL, NULL},
};

// g_once_init_enter lets one caller register the type while others wait, since a type name can be
// registered once only.
GType format_get_type() {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, g_enum_register_static("PmfAudioParseFormat", kFormats));
  return type_id;
}

GType endianness_get_type() {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, g_enum_register_static("PmfAudioParseEndianness", kEndianness));
  return type_id;
}

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
// One alternative for each media type get_caps can build. The companded types carry no width
// because their samples take one byte.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
                    "width = (int) { 8, 16, 24, 32 }, depth = (int) [ 1, 32 ], "
                    "signed = (boolean) { true, false }, endianness = (int) { 1234, 4321 }; "
                    "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
                    "width = (int) { 32, 64 }, endianness = (int) { 1234, 4321 }; "
                    "audio/x-alaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]; "
                    "audio/x-mulaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]"));

}  // namespace

// Stays outside the anonymous namespaces because the header declares pmf_audio_parse_get_type with
// external linkage. The macro also declares the class and instance init functions defined further
// down.
G_DEFINE_TYPE(PmfAudioParse, pmf_audio_parse, PMF_TYPE_RAW_PARSE)

namespace {

// Returns new caps that the caller must unref. The lock is held over the whole switch so that all
// fields come from one state of the properties. A format that matches no case leaves caps NULL,
// which start in the base treats as a failure.
PmfCaps *get_caps(PmfRawParse *rp) noexcept {
  PmfAudioParse *ap = PMF_AUDIO_PARSE(rp);
  pmf::object_lock(ap)->lock();
  PmfCaps *caps = NULL;
  switch (ap->format) {
    case PMF_AUDIO_PARSE_FORMAT_INT:
      // The argument list is variadic, so each value must have the type its GType announces, hence
      // the cast of the enum to gint, and NULL must end the list.
      caps = pmf_caps_new_simple("audio/x-raw-int", "rate", G_TYPE_INT, ap->rate, "channels",
                                 G_TYPE_INT, ap->channels, "width", G_TYPE_INT, ap->width, "depth",
                                 G_TYPE_INT, ap->depth, "signed", G_TYPE_BOOLEAN, ap->is_signed,
                                 "endianness", G_TYPE_INT, gint(ap->endianness), NULL);
      break;
    case PMF_AUDIO_PARSE_FORMAT_FLOAT:
      caps = pmf_caps_new_simple("audio/x-raw-float", "rate", G_TYPE_INT, ap->rate, "channels",
                                 G_TYPE_INT, ap->channels, "width", G_TYPE_INT, ap->width,
                                 "endianness", G_TYPE_INT, gint(ap->endianness), NULL);
      break;
    case PMF_AUDIO_PARSE_FORMAT_ALAW:
    case PMF_AUDIO_PARSE_FORMAT_MULAW:
      caps = pmf_caps_new_simple(
          ap->format == PMF_AUDIO_PARSE_FORMAT_ALAW ? "audio/x-alaw" : "audio/x-mulaw", "rate",
          G_TYPE_INT, ap->rate, "channels", G_TYPE_INT, ap->channels, NULL);
      break;
  }
  pmf::object_lock(ap)->unlock();
  return caps;
}

// Works out one frame: 16-bit stereo gives 2 * 2 = 4 bytes, 24-bit with six channels 3 * 6 = 18,
// and A-law stereo 1 * 2 = 2 whatever the width property says. The frame rate is the sample rate
// over 1, so frame n starts n / rate seconds in.
gboolean get_framing(PmfRawParse *rp, guint *frame_size, gint *fps_n, gint *fps_d,
                     guint *frames_per_buffer) noexcept {
  PmfAudioParse *ap = PMF_AUDIO_PARSE(rp);
  pmf::object_lock(ap)->lock();
  const bool companded =
      ap->format == PMF_AUDIO_PARSE_FORMAT_ALAW || ap->format == PMF_AUDIO_PARSE_FORMAT_MULAW;
  // The division rounds down: a width of 4 gives 0 bytes and is refused by sample_bytes > 0, while
  // a width of 20 gives 2 and is refused by width % 8. Depth is set separately from width, so
  // width 8 with the depth still at 16 is refused too.
  const guint sample_bytes = companded ? 1 : guint(ap->width) / 8;
  // A width that is not a whole number of bytes, or more depth than width, frames nothing.
  const bool valid = ap->rate > 0 && ap->channels > 0 && sample_bytes > 0 &&
                     (companded || (ap->width % 8 == 0 && ap->depth <= ap->width));
  *frame_size = valid ? sample_bytes * guint(ap->channels) : 0;
  *fps_n = ap->rate;
  *fps_d = 1;
  pmf::object_lock(ap)->unlock();
  *frames_per_buffer = kFramesPerBuffer;
  return valid;
}

// Only stores the value. A running stream keeps the caps and framing it started with, because the
// base asks for them at start; that is also when width and depth are checked against each other.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioParse *ap = PMF_AUDIO_PARSE(object);
  pmf::object_lock(ap)->lock();
  switch (prop_id) {
    case PROP_FORMAT:
      ap->format = PmfAudioParseFormat(g_value_get_enum(value));
      break;
    case PROP_RATE:
      ap->rate = g_value_get_int(value);
      break;
    case PROP_CHANNELS:
      ap->channels = g_value_get_int(value);
      break;
    case PROP_WIDTH:
      ap->width = g_value_get_int(value);
      break;
    case PROP_DEPTH:
      ap->depth = g_value_get_int(value);
      break;
    case PROP_SIGNED:
      ap->is_signed = g_value_get_boolean(value);
      break;
    case PROP_ENDIANNESS:
      ap->endianness = PmfAudioParseEndianness(g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(ap)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioParse *ap = PMF_AUDIO_PARSE(object);
  pmf::object_lock(ap)->lock();
  switch (prop_id) {
    case PROP_FORMAT:
      g_value_set_enum(value, ap->format);
      break;
    case PROP_RATE:
      g_value_set_int(value, ap->rate);
      break;
    case PROP_CHANNELS:
      g_value_set_int(value, ap->channels);
      break;
    case PROP_WIDTH:
      g_value_set_int(value, ap->width);
      break;
    case PROP_DEPTH:
      g_value_set_int(value, ap->depth);
      break;
    case PROP_SIGNED:
      g_value_set_boolean(value, ap->is_signed);
      break;
    case PROP_ENDIANNESS:
      g_value_set_enum(value, ap->endianness);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(ap)->unlock();
}

}  // namespace

static void pmf_audio_parse_class_init(PmfAudioParseClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_FORMAT,
      g_param_spec_enum("format", "Format", "Format of audio samples in raw stream",
                        format_get_type(), PMF_AUDIO_PARSE_FORMAT_INT, flags));
  g_object_class_install_property(
      gobject_class, PROP_RATE,
      g_param_spec_int("rate", "Rate", "Rate of audio samples in raw stream", 1, G_MAXINT,
                       kDefaultRate, flags));
  g_object_class_install_property(
      gobject_class, PROP_CHANNELS,
      g_param_spec_int("channels", "Channels", "Number of channels in raw stream", 1, G_MAXINT,
                       kDefaultChannels, flags));
  g_object_class_install_property(
      gobject_class, PROP_WIDTH,
      g_param_spec_int("width", "Width", "Width of audio samples in raw stream", 1, G_MAXINT,
                       kDefaultWidth, flags));
  g_object_class_install_property(
      gobject_class, PROP_DEPTH,
      g_param_spec_int("depth", "Depth", "Depth of audio samples in raw stream", 1, G_MAXINT,
                       kDefaultWidth, flags));
  g_object_class_install_property(
      gobject_class, PROP_SIGNED,
      g_param_spec_boolean("signed", "signed", "Sign of audio samples in raw stream", TRUE, flags));
  // The default is the host's byte order. It has to be a value of the enum, which works because
  // G_BYTE_ORDER uses the same numbers, 1234 and 4321.
  g_object_class_install_property(
      gobject_class, PROP_ENDIANNESS,
      g_param_spec_enum("endianness", "Endianness", "Endianness of audio samples in raw stream",
                        endianness_get_type(), G_BYTE_ORDER, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Audio Parse", "Codec/Parser/Audio",
                                       "Frames a byte stream of raw audio by its properties",
                                       "Plumora developers");
  PmfRawParseClass *rp_class = PMF_RAW_PARSE_CLASS(klass);
  // start in the base calls both without a NULL check, so both must be set. decorate is left
  // unset, which the base allows.
  rp_class->get_caps = get_caps;
  rp_class->get_framing = get_framing;
}

// Repeats the defaults of the property specs, since without G_PARAM_CONSTRUCT GObject does not
// apply them to a new object. No lock is taken because no other thread can reach the instance yet,
// and the annotation tells the thread analysis to accept that.
static void pmf_audio_parse_init(PmfAudioParse *ap) PMF_NO_THREAD_SAFETY_ANALYSIS {
  ap->format = PMF_AUDIO_PARSE_FORMAT_INT;
  ap->rate = kDefaultRate;
  ap->channels = kDefaultChannels;
  ap->width = kDefaultWidth;
  ap->depth = kDefaultWidth;
  ap->is_signed = TRUE;
  ap->endianness = PmfAudioParseEndianness(G_BYTE_ORDER);
}
