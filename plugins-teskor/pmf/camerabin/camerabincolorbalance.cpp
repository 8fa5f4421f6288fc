// The camera bin's colour balance and capture flags.

#include "plugins-teskor/pmf/camerabin/camerabincolorbalance.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/camerabin/pmfcamerabin.h"

namespace {

// Answers colour-balance calls made on the camera bin by handing them to its video source, and
// registers the flags type from the table below. The three interface slots share one helper that
// looks the source up anew on each call, so a replaced source is picked up without any bookkeeping
// here.
constexpr GFlagsValue kFlagValues[] = {
    {PMF_CAMERABIN_FLAG_SOURCE_RESIZE, "Enable source crop and scale", "source-resize"},
    {PMF_CAMERABIN_FLAG_SOURCE_COLOR_CONVERSION, "Enable colorspace conversion for video source",
     "source-colorspace-conversion"},
    {PMF_CAMERABIN_FLAG_VIEWFINDER_COLOR_CONVERSION, "Enable colorspace conversion for viewfinder",
     "viewfinder-colorspace-conversion"},
    {PMF_CAMERABIN_FLAG_VIEWFINDER_SCALE, "Enable scale for viewfinder", "viewfinder-scale"},
    {PMF_CAMERABIN_FLAG_AUDIO_CONVERSION, "Enable audio conversion for video capture",
     "audio-conversion"},
    {PMF_CAMERABIN_FLAG_DISABLE_AUDIO, "Disable audio elements for video capture", "disable-audio"},
    {PMF_CAMERABIN_FLAG_IMAGE_COLOR_CONVERSION, "Enable colorspace conversion for still image",
     "image-colorspace-conversion"},
    {PMF_CAMERABIN_FLAG_VIDEO_COLOR_CONVERSION, "Enable colorspace conversion for video capture",
     "video-colorspace-conversion"},
    {0, nullptr, nullptr},
};

using ElementRef = pmf::ObjectRef<PmfElement>;

// The colour balance of the bin's video source, with the reference that keeps it; none when
// the bin or its source is missing.
ElementRef source_balance(PmfColorBalance *balance, PmfColorBalance **out) {
  *out = nullptr;
  // A null or foreign object ends here with |out| null, which the three slots take as "no source".
  if (!balance || !PMF_IS_CAMERABIN(balance))
    return ElementRef();
  // Adopts the reference the getter returns. |out| is only a borrowed pointer into that object, so
  // a caller keeps the returned reference in a local for as long as it uses |out|.
  ElementRef source(pmf::kAdopt, pmf_camerabin_get_video_source(PMF_CAMERABIN(balance)));
  if (source) {
    *out = static_cast<PmfColorBalance *>(
        pmf_implements_interface_cast(source.get(), PMF_TYPE_COLOR_BALANCE));
  }
  return source;
}

// Null is the empty GList, so a bin without a source simply shows no channels.
const GList *list_channels(PmfColorBalance *balance) noexcept {
  PmfColorBalance *source;
  ElementRef held = source_balance(balance, &source);
  return source ? pmf_color_balance_list_channels(source) : nullptr;
}

// Without a source the value is dropped and nothing tells the caller.
void set_value(PmfColorBalance *balance, PmfColorBalanceChannel *channel, gint value) noexcept {
  PmfColorBalance *source;
  ElementRef held = source_balance(balance, &source);
  if (source)
    pmf_color_balance_set_value(source, channel, value);
}

// 0 also stands for "no source"; a caller cannot tell it from a channel whose value is 0.
gint get_value(PmfColorBalance *balance, PmfColorBalanceChannel *channel) noexcept {
  PmfColorBalance *source;
  ElementRef held = source_balance(balance, &source);
  return source ? pmf_color_balance_get_value(source, channel) : 0;
}

}  // namespace

GType pmf_camerabin_flags_get_type(void) {
  // Static because the registered type has to be remembered between calls.
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfCameraBinFlags", kFlagValues);
}

void pmf_camerabin_color_balance_init(PmfColorBalanceClass *iface) {
  iface->balance_type = PMF_COLOR_BALANCE_HARDWARE;
  iface->list_channels = list_channels;
  iface->set_value = set_value;
  iface->get_value = get_value;
}
