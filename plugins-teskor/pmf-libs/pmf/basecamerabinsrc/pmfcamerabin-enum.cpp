// The enumeration type of the capture modes.

#include <pmf/basecamerabinsrc/pmfcamerabin-enum.h>

#include <pmf/cxx/enumtype.h>

// Gives the two capture modes a GLib enumeration type; the static id lets repeated calls share one
// registration, and the zeroed row ends the table.
GType pmf_camerabin_mode_get_type(void) {
  static const GEnumValue values[] = {{MODE_IMAGE, "Still image capture (default)", "mode-image"},
                                      {MODE_VIDEO, "Video recording", "mode-video"},
                                      {0, nullptr, nullptr}};
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCameraBin2Mode", values);
}
