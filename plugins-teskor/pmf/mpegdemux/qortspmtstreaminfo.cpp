// MpegTsPmtStreamInfo: PID, stream type, languages and descriptors of one elementary stream.
#include "plugins-teskor/pmf/mpegdemux/qortspmtstreaminfo.h"

#include "plugins-teskor/pmf/mpegdemux/qortsinfo_private.h"

namespace {

// Keeps two numbers and two growing arrays in a GObject. Instance init creates the arrays empty,
// mpegts_pmt_stream_info_new then stores the numbers, and the add functions append to the arrays.
// Readers go through get_property, which serves all four values, while set_property accepts
// nothing. The object owns both arrays until finalize frees them, and no lock is taken anywhere
// here.
enum { PROP_0, PROP_PID, PROP_LANGUAGES, PROP_STREAM_TYPE, PROP_DESCRIPTORS };

GObjectClass *parent_class = nullptr;

}  // namespace

// The macro declares the class_init and init functions static at global scope, so their
// definitions must stay outside the unnamed namespace.
G_DEFINE_TYPE(MpegTsPmtStreamInfo, mpegts_pmt_stream_info, G_TYPE_OBJECT)

namespace {

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(MPEGTS_IS_PMT_STREAM_INFO(object));
  MpegTsPmtStreamInfo *si = MPEGTS_PMT_STREAM_INFO(object);
  switch (prop_id) {
    case PROP_PID:
      g_value_set_uint(value, si->pid);
      break;
    case PROP_LANGUAGES:
      // g_value_set_boxed copies the array, so the reader gets a snapshot that later additions do
      // not change.
      g_value_set_boxed(value, si->languages);
      break;
    case PROP_STREAM_TYPE:
      g_value_set_uint(value, si->stream_type);
      break;
    case PROP_DESCRIPTORS:
      g_value_set_boxed(value, si->descriptors);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  g_return_if_fail(MPEGTS_IS_PMT_STREAM_INFO(object));
  // No property is installed as writable, so GObject refuses a write before it gets here; this is
  // only the fallback.
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  MpegTsPmtStreamInfo *si = MPEGTS_PMT_STREAM_INFO(object);
  // Both arrays date from instance init and are released before the parent's finalize runs.
  pmf::mpegdemux::free_value_array(si->languages);
  pmf::mpegdemux::free_value_array(si->descriptors);
  parent_class->finalize(object);
}

}  // namespace

static void mpegts_pmt_stream_info_class_init(MpegTsPmtStreamInfoClass *klass) {
  parent_class = G_OBJECT_CLASS(mpegts_pmt_stream_info_parent_class);
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->set_property = set_property;
  gobject_class->finalize = finalize;
  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_PID,
      g_param_spec_uint("pid", "PID carrying this stream", "PID which carries this stream", 1,
                        G_MAXUINT16, 1, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_LANGUAGES,
      pmf::mpegdemux::value_array_spec(
          "languages", "Languages of this stream", "Value array of the languages of this stream",
          g_param_spec_string("language", "language", "language", nullptr, kFlags)));
  g_object_class_install_property(
      gobject_class, PROP_STREAM_TYPE,
      g_param_spec_uint("stream-type", "Stream type", "Stream type", 0, G_MAXUINT8, 0, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_DESCRIPTORS,
      pmf::mpegdemux::value_array_spec("descriptors", "Descriptors",
                                       "Value array of strings containing stream descriptors",
                                       pmf::mpegdemux::descriptor_spec()));
}

static void mpegts_pmt_stream_info_init(MpegTsPmtStreamInfo *si) {
  si->languages = pmf::mpegdemux::new_value_array();
  si->descriptors = pmf::mpegdemux::new_value_array();
}

MpegTsPmtStreamInfo *mpegts_pmt_stream_info_new(guint16 pid, guint8 stream_type) {
  // The properties are read-only, so the numbers cannot go through g_object_new and are stored
  // directly. The caller owns the returned reference.
  auto *si = MPEGTS_PMT_STREAM_INFO(g_object_new(MPEGTS_TYPE_PMT_STREAM_INFO, nullptr));
  si->pid = pid;
  si->stream_type = stream_type;
  return si;
}

void mpegts_pmt_stream_info_add_language(MpegTsPmtStreamInfo *stream_info, gchar *language) {
  g_return_if_fail(MPEGTS_IS_PMT_STREAM_INFO(stream_info));
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_STRING);
  // The GValue adopts the string without copying it, so it must come from GLib's allocator and the
  // caller must not free it.
  g_value_take_string(&v, language);
  pmf::mpegdemux::append_value(stream_info->languages, &v);
}

void mpegts_pmt_stream_info_add_descriptor(MpegTsPmtStreamInfo *stream_info,
                                           const gchar *descriptor, guint length) {
  g_return_if_fail(MPEGTS_IS_PMT_STREAM_INFO(stream_info));
  // The length travels separately because descriptor bytes may include zeros, which would end a C
  // string early.
  pmf::mpegdemux::append_descriptor(stream_info->descriptors, descriptor, length);
}
