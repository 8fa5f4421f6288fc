// The properties and caps that videomark and videodetect share: the marker row's geometry.
#pragma once

#include <glib-object.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/videosignal/videosignal_pattern.h"

namespace pmf::videosignal {

// The row's properties, installed with consecutive ids from an element's first one on.
enum GeometryProperty : guint {
  kPatternWidth,      // "pattern-width"
  kPatternHeight,     // "pattern-height"
  kPatternCount,      // "pattern-count"
  kPatternDataCount,  // "pattern-data-count", 0 to |max_data_count|
  kLeftOffset,        // "left-offset"
  kBottomOffset,      // "bottom-offset"
  kGeometryPropertyCount
};

void install_geometry_properties(GObjectClass *klass, guint first_id, gint max_data_count);

// Sets or reads property |id| of an element whose row properties start at |first_id|; false
// when |id| is not one of them. The caller holds the lock that guards |g|.
bool set_geometry_property(PatternGeometry &g, guint first_id, guint id, const GValue *value);
bool get_geometry_property(const PatternGeometry &g, guint first_id, guint id, GValue *value);

// The picture's format and size from negotiated video caps; false when they lack one.
bool read_picture_caps(const PmfCaps *caps, PmfVideoFormat *format, int *width, int *height);

}  // namespace pmf::videosignal
