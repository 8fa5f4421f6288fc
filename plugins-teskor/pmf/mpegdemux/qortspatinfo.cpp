// MpegTsPatInfo: programme number and PMT PID of one programme association entry.
#include "plugins-teskor/pmf/mpegdemux/qortspatinfo.h"

namespace {

// Two numbers are wrapped in a GObject so that callers can read them as properties. The
// constructor writes them straight into the instance, since the properties are read-only and can't
// be passed to g_object_new; get_property later picks the field by the id that class init
// registered.
enum { PROP_0, PROP_PROGRAM_NO, PROP_PID };

}  // namespace

G_DEFINE_TYPE(MpegTsPatInfo, mpegts_pat_info, G_TYPE_OBJECT)

namespace {

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(MPEGTS_IS_PAT_INFO(object));
  MpegTsPatInfo *info = MPEGTS_PAT_INFO(object);
  switch (prop_id) {
    case PROP_PROGRAM_NO:
      g_value_set_uint(value, info->program_no);
      break;
    case PROP_PID:
      g_value_set_uint(value, info->pid);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// GObject refuses writes to properties without G_PARAM_WRITABLE before calling this, so it only
// backs up that rule.
void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  g_return_if_fail(MPEGTS_IS_PAT_INFO(object));
  // Read-only.
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

static void mpegts_pat_info_class_init(MpegTsPatInfoClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->set_property = set_property;
  // Property ids must be above zero, which is why the enum starts with an unused PROP_0.
  g_object_class_install_property(
      gobject_class, PROP_PROGRAM_NO,
      g_param_spec_uint("program-number", "Program Number", "Program Number for this program", 0,
                        G_MAXUINT16, 1,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_PID,
      g_param_spec_uint("pid", "PID carrying PMT", "PID which carries the PMT for this program", 1,
                        G_MAXUINT16, 1,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

// GObject hands over zeroed memory, so both fields are 0 until the constructor fills them; the
// default of 1 in the specs is not applied.
static void mpegts_pat_info_init(MpegTsPatInfo *) {}

// The caller owns the one reference returned.
MpegTsPatInfo *mpegts_pat_info_new(guint16 program_no, guint16 pid) {
  auto *info = MPEGTS_PAT_INFO(g_object_new(MPEGTS_TYPE_PAT_INFO, nullptr));
  info->program_no = program_no;
  info->pid = pid;
  return info;
}
