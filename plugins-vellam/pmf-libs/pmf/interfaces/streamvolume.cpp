// The stream volume interface: the "volume" and "mute" properties and volume scales.

#include <pmf/interfaces/streamvolume.h>

#include <pmf/interfaces/interfaces_private.h>

#include <cmath>

namespace {

// Defines an interface whose contract is two GObject properties, and converts volumes on their way
// in and out of them. A setter turns the caller's scale into the linear factor before writing
// "volume", and a getter reads that factor and converts it back, so the implementing object only
// deals in linear values. Linear is also the middle step between any two scales, which is why one
// function into it and one out of it are enough.
void default_init(gpointer g_iface, gpointer) noexcept {
  auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_interface_install_property(
      g_iface, g_param_spec_double("volume", "Volume", "Linear volume factor, 1.0=100%", 0.0,
                                   G_MAXDOUBLE, 1.0, flags));
  g_object_interface_install_property(
      g_iface, g_param_spec_boolean("mute", "Mute",
                                    "Mute the audio channel without changing "
                                    "the volume",
                                    FALSE, flags));
}

// Cubic 0.5 gives 0.125, and -20 dB gives 10^(-1) = 0.1. A format outside the enum is treated as
// linear.
gdouble to_linear(PmfStreamVolumeFormat format, gdouble val) {
  switch (format) {
    case PMF_STREAM_VOLUME_FORMAT_CUBIC:
      return val * val * val;
    case PMF_STREAM_VOLUME_FORMAT_DB:
      return std::pow(10.0, val / 20.0);
    case PMF_STREAM_VOLUME_FORMAT_LINEAR:
      break;
  }
  return val;
}

// The inverse of to_linear: 0.125 gives cubic 0.5, and 0.1 gives -20 dB. Silence (0.0) has no
// finite decibel value and comes out as minus infinity, which to_linear turns back into 0.0.
gdouble from_linear(PmfStreamVolumeFormat format, gdouble val) {
  switch (format) {
    case PMF_STREAM_VOLUME_FORMAT_CUBIC:
      return std::cbrt(val);
    case PMF_STREAM_VOLUME_FORMAT_DB:
      return 20.0 * std::log10(val);
    case PMF_STREAM_VOLUME_FORMAT_LINEAR:
      break;
  }
  return val;
}

}  // namespace

GType pmf_stream_volume_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type,
      {"PmfStreamVolume", sizeof(PmfStreamVolumeInterface), nullptr, default_init, G_TYPE_OBJECT});
}

// Cubic 0.5 to decibels goes through 0.125 and ends at about -18.06.
gdouble pmf_stream_volume_convert_volume(PmfStreamVolumeFormat from, PmfStreamVolumeFormat to,
                                         gdouble val) {
  return from_linear(to, to_linear(from, val));
}

void pmf_stream_volume_set_volume(PmfStreamVolume *volume, PmfStreamVolumeFormat format,
                                  gdouble val) {
  g_return_if_fail(PMF_IS_STREAM_VOLUME(volume));
  // g_object_set reads its arguments by the property's type, so the value must be passed as a
  // gdouble, which to_linear returns.
  g_object_set(volume, "volume", to_linear(format, val), nullptr);
}

gdouble pmf_stream_volume_get_volume(PmfStreamVolume *volume, PmfStreamVolumeFormat format) {
  g_return_val_if_fail(PMF_IS_STREAM_VOLUME(volume), 1.0);
  // Stays at 1.0, unchanged volume, if the property cannot be read.
  gdouble val = 1.0;
  g_object_get(volume, "volume", &val, nullptr);
  return from_linear(format, val);
}

void pmf_stream_volume_set_mute(PmfStreamVolume *volume, gboolean mute) {
  g_return_if_fail(PMF_IS_STREAM_VOLUME(volume));
  g_object_set(volume, "mute", mute, nullptr);
}

gboolean pmf_stream_volume_get_mute(PmfStreamVolume *volume) {
  g_return_val_if_fail(PMF_IS_STREAM_VOLUME(volume), FALSE);
  gboolean mute = FALSE;
  g_object_get(volume, "mute", &mute, nullptr);
  return mute;
}
