// MpegTsPmtInfo: programme number, PCR PID, version, descriptors and streams of one map.
#include "plugins-teskor/pmf/mpegdemux/qortspmtinfo.h"

#include "plugins-teskor/pmf/mpegdemux/qortsinfo_private.h"

namespace {

// One programme map is built up in a GObject: the constructor stores three numbers, then the add
// functions append descriptors and streams to two value arrays. The arrays are created in instance
// init, copied out by get_property and released in finalize. No lock is taken here, so adding and
// reading from different threads needs outside ordering.
enum { PROP_0, PROP_PROGRAM_NO, PROP_VERSION_NO, PROP_PCR_PID, PROP_DESCRIPTORS, PROP_STREAMINFO };

// Set in class init and needed by finalize to chain up.
GObjectClass *parent_class = nullptr;

}  // namespace

G_DEFINE_TYPE(MpegTsPmtInfo, mpegts_pmt_info, G_TYPE_OBJECT)

namespace {

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(MPEGTS_IS_PMT_INFO(object));
  MpegTsPmtInfo *info = MPEGTS_PMT_INFO(object);
  switch (prop_id) {
    case PROP_PROGRAM_NO:
      g_value_set_uint(value, info->program_no);
      break;
    case PROP_VERSION_NO:
      g_value_set_uint(value, info->version_no);
      break;
    case PROP_PCR_PID:
      g_value_set_uint(value, info->pcr_pid);
      break;
    case PROP_DESCRIPTORS:
      // Setting a boxed value copies the array with its strings, so the reader gets a snapshot
      // that later additions don't change.
      g_value_set_boxed(value, info->descriptors);
      break;
    case PROP_STREAMINFO:
      // The array is copied here too, but its elements are objects: the copy holds new references
      // to the same stream infos, not duplicates of them.
      g_value_set_boxed(value, info->streams);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  g_return_if_fail(MPEGTS_IS_PMT_INFO(object));
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  MpegTsPmtInfo *info = MPEGTS_PMT_INFO(object);
  // Freeing an array unsets its elements, which frees the descriptor strings and, for the streams,
  // drops the references held on them.
  pmf::mpegdemux::free_value_array(info->descriptors);
  pmf::mpegdemux::free_value_array(info->streams);
  // Chaining up comes last, and can't be left out, because GObject's own finalize releases what
  // the base instance holds.
  parent_class->finalize(object);
}

}  // namespace

static void mpegts_pmt_info_class_init(MpegTsPmtInfoClass *klass) {
  parent_class = G_OBJECT_CLASS(mpegts_pmt_info_parent_class);
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->set_property = set_property;
  gobject_class->finalize = finalize;
  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  // Installed in the order 1, 3, 5, 2, 4.
  g_object_class_install_property(
      gobject_class, PROP_PROGRAM_NO,
      g_param_spec_uint("program-number", "Program Number", "Program Number for this program", 0,
                        G_MAXUINT16, 1, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_PCR_PID,
      g_param_spec_uint("pcr-pid", "PID carrying the PCR for this program",
                        "PID which carries the PCR for this program", 1, G_MAXUINT16, 1, kFlags));
  // The nested spec describes one element of the array, so that code inspecting the property can
  // learn what type of object to expect.
  g_object_class_install_property(
      gobject_class, PROP_STREAMINFO,
      pmf::mpegdemux::value_array_spec(
          "stream-info", "GValueArray containing GObjects with properties",
          "Array of GObjects containing information about the program streams",
          g_param_spec_object("qor-pmt-streaminfo", "QorPMTStreamInfo",
                              "Qorvane TS Demuxer PMT Stream info object",
                              MPEGTS_TYPE_PMT_STREAM_INFO, kFlags)));
  g_object_class_install_property(
      gobject_class, PROP_VERSION_NO,
      g_param_spec_uint("version-number", "Version Number",
                        "Version number of this program information", 0, G_MAXUINT8, 1, kFlags));
  g_object_class_install_property(
      gobject_class, PROP_DESCRIPTORS,
      pmf::mpegdemux::value_array_spec("descriptors", "Descriptors",
                                       "Value array of strings containing program descriptors",
                                       pmf::mpegdemux::descriptor_spec()));
}

// Runs inside g_object_new, so both arrays exist before the constructor returns; the add functions
// rely on that and append without a null check.
static void mpegts_pmt_info_init(MpegTsPmtInfo *info) {
  info->descriptors = pmf::mpegdemux::new_value_array();
  info->streams = pmf::mpegdemux::new_value_array();
}

MpegTsPmtInfo *mpegts_pmt_info_new(guint16 program_no, guint16 pcr_pid, guint8 version_no) {
  auto *info = MPEGTS_PMT_INFO(g_object_new(MPEGTS_TYPE_PMT_INFO, nullptr));
  info->program_no = program_no;
  info->pcr_pid = pcr_pid;
  info->version_no = version_no;
  return info;
}

// The bytes are copied, so the caller keeps its buffer. The explicit length matters because
// descriptors are binary: 6 bytes with a zero among them are still stored as 6.
void mpegts_pmt_info_add_descriptor(MpegTsPmtInfo *pmt_info, const gchar *descriptor,
                                    guint length) {
  g_return_if_fail(MPEGTS_IS_PMT_INFO(pmt_info));
  pmf::mpegdemux::append_descriptor(pmt_info->descriptors, descriptor, length);
}

void mpegts_pmt_info_add_stream(MpegTsPmtInfo *pmt_info, MpegTsPmtStreamInfo *stream_info) {
  g_return_if_fail(MPEGTS_IS_PMT_INFO(pmt_info));
  g_return_if_fail(MPEGTS_IS_PMT_STREAM_INFO(stream_info));
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_OBJECT);
  // Takes the caller's reference without adding one. Starting from a count of 1, the append copies
  // the value and makes it 2, then the unset in append_value brings it back to 1, which the array
  // now owns. Using g_value_set_object here would leak a reference.
  g_value_take_object(&v, stream_info);
  pmf::mpegdemux::append_value(pmt_info->streams, &v);
}
