// The enumeration type of the capture modes.

#include <pmf/basecamerabinsrc/pmfcamerabin-enum.h>

GType pmf_camerabin_mode_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {{MODE_IMAGE, "Still image capture (default)", "mode-image"},
                                      {MODE_VIDEO, "Video recording", "mode-video"},
                                      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfCameraBin2Mode", values));
  return type;
}
