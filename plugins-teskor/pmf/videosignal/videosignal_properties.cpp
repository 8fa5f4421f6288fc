// The marker row's properties of videomark and videodetect.

#include "plugins-teskor/pmf/videosignal/videosignal_properties.h"

namespace pmf::videosignal {

namespace {

// The field behind each row property, in GeometryProperty order.
constexpr int PatternGeometry::*kFields[kGeometryPropertyCount] = {
    &PatternGeometry::pattern_width, &PatternGeometry::pattern_height,
    &PatternGeometry::pattern_count, &PatternGeometry::pattern_data_count,
    &PatternGeometry::left_offset,   &PatternGeometry::bottom_offset};

}  // namespace

// Ties each row property to a PatternGeometry field through its offset from first_id: the id
// installed here is first_id plus the GeometryProperty value, and the two accessors subtract
// first_id again to index kFields. The enum, kFields and the calls below must therefore change
// together. An element can try the accessors first and handle its own ids when they return false.
void install_geometry_properties(GObjectClass *klass, guint first_id, gint max_data_count) {
  // A default geometry supplies the default values, so the properties and the struct's
  // initialisers cannot drift apart.
  const PatternGeometry defaults;
  // G_PARAM_CONSTRUCT makes GObject set each property while the element is being built, so the
  // setter also runs for values nobody gave.
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      klass, first_id + kPatternWidth,
      g_param_spec_int("pattern-width", "Pattern width", "The width of the pattern markers", 1,
                       G_MAXINT, defaults.pattern_width, flags));
  g_object_class_install_property(
      klass, first_id + kPatternHeight,
      g_param_spec_int("pattern-height", "Pattern height", "The height of the pattern markers", 1,
                       G_MAXINT, defaults.pattern_height, flags));
  g_object_class_install_property(
      klass, first_id + kPatternCount,
      g_param_spec_int("pattern-count", "Pattern count", "The number of pattern markers", 0,
                       G_MAXINT, defaults.pattern_count, flags));
  g_object_class_install_property(
      klass, first_id + kPatternDataCount,
      g_param_spec_int("pattern-data-count", "Pattern data count",
                       "The number of extra data pattern markers", 0, max_data_count,
                       defaults.pattern_data_count, flags));
  g_object_class_install_property(
      klass, first_id + kLeftOffset,
      g_param_spec_int("left-offset", "Left Offset",
                       "The offset from the left border where the pattern starts", 0, G_MAXINT,
                       defaults.left_offset, flags));
  g_object_class_install_property(
      klass, first_id + kBottomOffset,
      g_param_spec_int("bottom-offset", "Bottom Offset",
                       "The offset from the bottom border where the pattern starts", 0, G_MAXINT,
                       defaults.bottom_offset, flags));
}

bool set_geometry_property(PatternGeometry &g, guint first_id, guint id, const GValue *value) {
  // With first_id 3 the ids 3 to 8 are accepted; 9 gives index 6, one past the end of kFields.
  if (id < first_id || id - first_id >= kGeometryPropertyCount)
    return false;
  // No range check here: GObject applies the limits of the param spec before it calls a setter.
  // Whether the row fits the picture is a separate question, answered by PatternGeometry::fits().
  g.*kFields[id - first_id] = g_value_get_int(value);
  return true;
}

bool get_geometry_property(const PatternGeometry &g, guint first_id, guint id, GValue *value) {
  if (id < first_id || id - first_id >= kGeometryPropertyCount)
    return false;
  g_value_set_int(value, g.*kFields[id - first_id]);
  return true;
}

bool read_picture_caps(const PmfCaps *caps, PmfVideoFormat *format, int *width, int *height) {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  guint32 fourcc;
  // The tests run in order and write as they go, so width or height may already be changed when
  // this returns false.
  if (!pmf_structure_get_int(s, "width", width) || !pmf_structure_get_int(s, "height", height) ||
      !pmf_structure_get_fourcc(s, "format", &fourcc))
    return false;
  *format = pmf_video_format_from_fourcc(fourcc);
  return true;
}

}  // namespace pmf::videosignal
