// Enumeration types of the designed filters' properties.
#include "plugins-oskel/pmf/audiofx/filtermodes.h"

#include <algorithm>

namespace pmf::audiofx {

namespace {

// Supplies the GLib enum types behind the filters' mode and window properties, and the frequency
// limits for their designs. Each type getter owns a static type id and a value table and passes
// both to register_once, where GLib's once-guard lets one thread register while others wait. Later
// calls return the stored id.
GType register_once(gsize *type, const char *name, const GEnumValue *values) {
  if (g_once_init_enter(type))
    g_once_init_leave(type, g_enum_register_static(name, values));
  return *type;
}

}  // namespace

GType limit_mode_get_type() {
  static gsize type = 0;
  // GLib keeps a pointer to this table instead of copying it, so it has to be static; the zero
  // entry marks its end.
  static const GEnumValue values[] = {{kLowPass, "Low pass (default)", "low-pass"},
                                      {kHighPass, "High pass", "high-pass"},
                                      {0, nullptr, nullptr}};
  return register_once(&type, "PmfAudioFXLimitMode", values);
}

GType band_mode_get_type() {
  static gsize type = 0;
  static const GEnumValue values[] = {{kBandPass, "Band pass (default)", "band-pass"},
                                      {kBandReject, "Band reject", "band-reject"},
                                      {0, nullptr, nullptr}};
  return register_once(&type, "PmfAudioFXBandMode", values);
}

GType sinc_window_get_type() {
  static gsize type = 0;
  static const GEnumValue values[] = {{0, "Hamming window (default)", "hamming"},
                                      {1, "Blackman window", "blackman"},
                                      {0, nullptr, nullptr}};
  return register_once(&type, "PmfAudioFXSincWindow", values);
}

// The margin is a millionth of the Nyquist frequency at either end: at a rate of 48000, 0 becomes
// 0.024 Hz and 30000 becomes 23999.976 Hz. The rate must be positive.
double clamp_to_nyquist(double frequency, double rate) {
  const double nyquist = rate / 2.0;
  return std::clamp(frequency, nyquist * 1e-6, nyquist * (1.0 - 1e-6));
}

}  // namespace pmf::audiofx
