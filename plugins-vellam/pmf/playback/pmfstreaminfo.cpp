// PmfStreamInfo: one stream of a player bin.

#include "plugins-vellam/pmf/playback/pmfstreaminfo.h"

#include <pmf/cxx/enumtype.h>

#include <cstring>

namespace {

// Wraps one stream's object, kind and caps in a read-only GObject, and classifies caps by media
// type. pmf_stream_info_new fills the fields once, straight after construction; from then on
// get_property reads them without a lock, and finalize drops what they hold. The kind is given by
// the caller: pmf_stream_info_type_of_caps is a separate helper that touches no record.
constexpr GEnumValue kStreamTypeValues[] = {
    {PMF_STREAM_TYPE_UNKNOWN, "PMF_STREAM_TYPE_UNKNOWN", "unknown"},
    {PMF_STREAM_TYPE_AUDIO, "PMF_STREAM_TYPE_AUDIO", "audio"},
    {PMF_STREAM_TYPE_VIDEO, "PMF_STREAM_TYPE_VIDEO", "video"},
    {PMF_STREAM_TYPE_TEXT, "PMF_STREAM_TYPE_TEXT", "text"},
    {PMF_STREAM_TYPE_SUBPICTURE, "PMF_STREAM_TYPE_SUBPICTURE", "subpicture"},
    {PMF_STREAM_TYPE_ELEMENT, "PMF_STREAM_TYPE_ELEMENT", "element"},
    {0, nullptr, nullptr},
};

enum { PROP_0, PROP_OBJECT, PROP_TYPE, PROP_CAPS, N_PROPERTIES };

}  // namespace

GType pmf_stream_type_get_type(void) {
  // Zero means not registered yet; the static keeps the type for later calls.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfStreamType", kStreamTypeValues);
}

G_DEFINE_TYPE(PmfStreamInfo, pmf_stream_info, G_TYPE_OBJECT)

namespace {

// The value takes its own reference or copy, so what a reader gets can outlive the record. A NULL
// object or caps reads as NULL.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfStreamInfo *info = PMF_STREAM_INFO(object);
  switch (prop_id) {
    case PROP_OBJECT:
      g_value_set_object(value, info->object);
      break;
    case PROP_TYPE:
      g_value_set_enum(value, info->type);
      break;
    case PROP_CAPS:
      g_value_set_boxed(value, info->caps);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfStreamInfo *info = PMF_STREAM_INFO(object);
  if (info->object)
    pmf_object_unref(info->object);
  if (info->caps)
    pmf_caps_unref(info->caps);
  // Chains up last, since the parent class finishes off the instance whose fields are read above.
  G_OBJECT_CLASS(pmf_stream_info_parent_class)->finalize(object);
}

}  // namespace

static void pmf_stream_info_class_init(PmfStreamInfoClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_OBJECT,
      g_param_spec_object("object", "object", "Source Pad or object of the stream", PMF_TYPE_OBJECT,
                          flags));
  g_object_class_install_property(
      gobject_class, PROP_TYPE,
      g_param_spec_enum("type", "Stream type", "Type of the stream", PMF_TYPE_STREAM_TYPE,
                        PMF_STREAM_TYPE_UNKNOWN, flags));
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Capabilities", "Capabilities (or type) of this stream",
                         PMF_TYPE_CAPS, flags));
}

static void pmf_stream_info_init(PmfStreamInfo *) {}

PmfStreamInfo *pmf_stream_info_new(PmfObject *object, PmfStreamType type, const PmfCaps *caps) {
  // The properties have no setter, so the fields are written directly, before another thread can
  // see the record.
  auto *info = PMF_STREAM_INFO(g_object_new(PMF_TYPE_STREAM_INFO, nullptr));
  info->object = object ? PMF_OBJECT(pmf_object_ref(object)) : nullptr;
  info->type = type;
  info->caps = caps ? pmf_caps_copy(caps) : nullptr;
  return info;
}

// Judges by the first structure alone. NULL, empty and ANY caps have no structure to read and give
// UNKNOWN.
PmfStreamType pmf_stream_info_type_of_caps(const PmfCaps *caps) {
  if (!caps || pmf_caps_get_size(caps) == 0 || pmf_caps_is_any(caps))
    return PMF_STREAM_TYPE_UNKNOWN;
  const gchar *name = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  if (g_str_has_prefix(name, "audio/"))
    return PMF_STREAM_TYPE_AUDIO;
  // Must come before the general "video/" test, which would otherwise report
  // "video/x-dvd-subpicture" as VIDEO.
  if (g_str_has_prefix(name, "video/x-dvd-subpicture") || g_str_has_prefix(name, "subpicture/"))
    return PMF_STREAM_TYPE_SUBPICTURE;
  // Still pictures count as video: "image/png" gives VIDEO.
  if (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/"))
    return PMF_STREAM_TYPE_VIDEO;
  if (g_str_has_prefix(name, "text/") || g_str_has_prefix(name, "application/x-subtitle"))
    return PMF_STREAM_TYPE_TEXT;
  return PMF_STREAM_TYPE_UNKNOWN;
}
